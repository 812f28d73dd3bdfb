#!/usr/bin/env python3
"""Turns Google Benchmark JSON (repetitions interleaved in one process) into qel's goal lines.

  report.py RESULT.json [RESULT.json ...]

Prints a table of medians, then one line per goal:
  ratio NAME VALUE   qel's median time / the peer's median time, same run
  rate NAME VALUE    a throughput
A goal whose benchmarks did not run (e.g. the OpenGL ones without a display) prints
"skipped NAME (why)" instead.
"""
import json
import sys

# name, qel benchmarks, peer benchmarks, goal; with several pairs the worst ratio counts.
RATIOS = [
    ("present_1080p_vs_sdl", [("BM_present_qel/1920/1080", "BM_present_sdl/1920/1080")], 1.02),
    ("present_1080p_vs_memcpy", [("BM_present_qel/1920/1080", "BM_present_memcpy/1920/1080")], 2.0),
]
# name, benchmark, counter, goal (at least), scale
RATES = []


def medians(paths):
    found = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("aggregate_name") == "median":
                found[b["run_name"]] = b
    return found


def main():
    m = medians(sys.argv[1:])
    print(f"{'benchmark':<48} {'median':>14}")
    for name in sorted(m):
        b = m[name]
        print(f"{name:<48} {b['real_time']:>11.3f} {b['time_unit']}")
    print()
    failed = False
    for name, pairs, goal in RATIOS:
        values = []
        for ours, peer in pairs:
            if ours in m and peer in m:
                values.append(m[ours]["real_time"] / m[peer]["real_time"])
        if len(values) != len(pairs):
            print(f"skipped {name} (benchmarks did not run)")
            continue
        value = max(values)
        print(f"ratio {name} {value:.3f}")
        failed |= value > goal
    for name, bench, counter, goal, scale in RATES:
        if bench not in m or counter not in m[bench]:
            print(f"skipped {name} (benchmark did not run)")
            continue
        value = m[bench][counter] / scale
        print(f"rate {name} {value:.1f}")
        failed |= value < goal
    if failed:
        print("note: at least one goal was not reached")


if __name__ == "__main__":
    main()
