#!/usr/bin/env python3
# Prints each whole-frame benchmark as a ratio to the floor of its size, from one run of
# bench_frame written as JSON with repetitions (medians are compared), best interleaved so that
# every case meets the same moments of a shared machine:
#   bench_frame --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
#     --benchmark_format=json > frame.json
#   bench/frame_ratios.py frame.json
import json
import sys


def medians(report):
    out = {}
    for b in report["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            out[b["run_name"]] = (b["real_time"], b["time_unit"])
    if not out:  # a run without repetitions: its single measurement per case
        for b in report["benchmarks"]:
            out.setdefault(b["name"], (b["real_time"], b["time_unit"]))
    return out


def main():
    report = json.load(open(sys.argv[1]))
    times = medians(report)
    print("%-32s %12s %12s %8s" % ("frame (median)", "time", "floor", "ratio"))
    for name, (t, unit) in sorted(times.items()):
        if not name.startswith("frame/"):
            continue
        size = name.split("/")[1].split("_")[0]  # hd8 or uhd32
        floor = times.get("frameFloor/" + size)
        if not floor:
            continue
        print("%-32s %9.2f %s %9.2f %s %7.2fx" % (name, t, unit, floor[0], floor[1], t / floor[0]))


if __name__ == "__main__":
    main()
