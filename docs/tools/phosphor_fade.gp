# The phosphor's light at one trace point over time, for the fade times the data files hold (one
# data set each, written by phosmira_phosphor_curve in the same order as `fades`).
#   gnuplot -e "single='A'; repeated='B'; out='C.png'; fades='10 40 80 180'; hz=10" phosphor_fade.gp
set terminal pngcairo size 1200,470 font "DejaVu Sans,11" background rgb "#0b0f0c"
set output out
set border lc rgb "#6f9c7f"
set tics textcolor rgb "#b8f5c8"
set xlabel textcolor rgb "#b8f5c8"
set ylabel textcolor rgb "#b8f5c8"
set title textcolor rgb "#dfffe9"
set key textcolor rgb "#b8f5c8" box lc rgb "#2d6b45" opaque
set grid lc rgb "#1f3a29"
array colour[4] = ["#4fe08a", "#e0d34f", "#4fb7e0", "#e07a4f"]
set multiplot layout 1,2

set title "After one pass of the beam (log scale): total, fast and slow part"
set xlabel "time since the beam passed (ms)"
set ylabel "light left (1 = fully lit)"
set logscale y
set yrange [0.001:1.2]
set xrange [0:500]
set key top right
plot for [i=1:words(fades)] single index (i-1) using 1:2 with lines lw 2.5 lc rgb colour[i] \
       title sprintf("fade %s ms", word(fades, i)), \
     for [i=1:words(fades)] single index (i-1) using 1:3 with lines lw 1 dt 2 lc rgb colour[i] notitle, \
     for [i=1:words(fades)] single index (i-1) using 1:4 with lines lw 1 dt 3 lc rgb colour[i] notitle, \
     NaN with lines lw 1 dt 2 lc rgb "#b8f5c8" title "fast part", \
     NaN with lines lw 1 dt 3 lc rgb "#b8f5c8" title "slow part"

set title sprintf("Passes every %g ms (\"Trace frequency\" %g Hz): the glow builds up", 1000.0 / hz, hz)
set xlabel "time since the first pass (ms)"
set ylabel "light at the point"
unset logscale y
set yrange [0:1.3]
set xrange [0:1000]
set key top right
plot for [i=1:words(fades)] repeated index (i-1) using 1:2 with lines lw 1.8 lc rgb colour[i] \
       title sprintf("fade %s ms", word(fades, i))
unset multiplot
