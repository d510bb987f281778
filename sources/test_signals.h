// The built-in test figure (a face of circles and a smiling arc) and the two fallback shapes of
// signal assembly: the centre spot and the point dots. Output pixels, y downwards.
#pragma once

#include <vector>

#include "assembly/fourier_transform.h"
#include "records/frame_settings.h"
#include "records/signal_records.h"

namespace phosmira {

// One term of the Fourier series of one coordinate: amplitude * cos(w * frequency + phase).
struct FourierTerm {
  double frequency = 0.0;  // signed whole number
  double amplitude = 0.0;  // >= 0
  double phase = 0.0;      // radians, [-pi, pi]
};

// The face centred in a width x height frame: head radius (height / 3) * 0.7, eyes and mouth
// relative to it, resolution clamped to [2, 2048]. Direct form: four polylines (head, left eye,
// right eye, mouth) of half the resolution's sample counts, circles closed by their first point.
// Fourier form: the face sampled as one sequence, decimated by two and rebuilt as one closed
// loop of clamp(stepsPerLoop, 64, 64000) + 1 points. Frames below 2 px give an empty set.
PolylineSet makeTestPattern(int width, int height, int resolution, int stepsPerLoop,
                            bool fourierForm, FourierMethod method = FourierMethod::Fast);

// The beam resting in the frame centre: one closed nine-point circle of radius
// clamp(0.035 * beamWidth, 0.05, 0.35) (beamWidth at least 0.1). A side below 2 px centres the
// spot at 0.5 in that direction.
PolylineSet makeCenterSpot(int width, int height, const FrameSettings& settings);

// One nine-point circle of radius clamp(0.08 * beamWidth, 0.08, 0.65) around the first
// occurrence of every distinct point of paths, points being the same on a half-pixel grid.
PolylineSet makePointDots(const PolylineSet& paths, const FrameSettings& settings);

// Appends count / 2 (at least 2) samples of an arc around centre + offset, from startAngle
// towards (never reaching) endAngle; a closed arc gets its first point once more.
void appendArcPolyline(PathPoint centre, PathPoint offset, float radius, float startAngle,
                       float endAngle, int count, bool closed, PolylineSet& out);

// Appends count samples of an arc around offset (relative to the frame centre) to xs and ys.
void sampleArc(PathPoint offset, float radius, float startAngle, float endAngle, int count,
               std::vector<float>& xs, std::vector<float>& ys);

// Discrete Fourier transform of values, one term per value in order of k, scaled by 1 / K:
// frequency k for k <= K / 2, else k - K. computeDft uses a fast transform; the reference sums
// every term literally and serves as the yardstick in tests and benchmarks.
std::vector<FourierTerm> computeDft(const std::vector<double>& values);
std::vector<FourierTerm> computeDftReference(const std::vector<double>& values);

// computeDft of two series of one length by a single complex transform of xs + i ys, split
// through the conjugate symmetry of real spectra. Series of different lengths are transformed
// one by one.
void computeDftPair(const std::vector<double>& xs, const std::vector<double>& ys, std::vector<FourierTerm>& xTerms,
                    std::vector<FourierTerm>& yTerms);

}  // namespace phosmira
