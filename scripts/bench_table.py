#!/usr/bin/env python3
"""Prints scripts/bench's table from the benchmarks' own JSON output; exits 1 when a benchmark failed,
could not run, or reported a result that differs from its reference.

    bench_table.py RAW CORES LOAD

RAW holds, for every benchmark NAME that ran, NAME.status (its exit status), NAME.json (Google Benchmark's
--benchmark_out) and NAME.mem (its peak resident memory in KiB). The counters a run reports are described
at the top of bench/bench_run.h; this script only lays them out: beside the figure compared, the median of
the timed calls and their spread (fastest - slowest) where the benchmark kept them, its reference's likewise.
"""
import glob
import json
import os
import sys

HEADER = ["benchmark", "operation", "measured against", "time", "median [spread], runs", "ratio", "target", "met",
          "peak memory"]


def read(path, default=""):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return default


def milliseconds(ms):
    if ms >= 1000:
        return f"{ms / 1000:.3f} s"
    if ms >= 1:
        return f"{ms:.3f} ms"
    return f"{ms * 1000:.1f} us"


def target_met(value, run):
    """yes, NO, or - when the run names no target."""
    met = []
    if "target_max" in run:
        met.append(value <= run["target_max"])
    elif "target_min" in run:
        met.append(value >= run["target_min"])
    if "target_max_ms" in run and "time_ms" in run:
        met.append(run["time_ms"] <= run["target_max_ms"])
    return "-" if not met else "yes" if all(met) else "NO"


def spread(run, prefix=""):
    """'median [fastest - slowest]' of the calls a run kept, or '' when it kept none."""
    if prefix + "median_ms" not in run:
        return ""
    return (f"{milliseconds(run[prefix + 'median_ms'])} "
            f"[{milliseconds(run[prefix + 'min_ms'])} - {milliseconds(run[prefix + 'max_ms'])}]")


def table_row(name, run, peak):
    operation, _, against = run.get("label", run["name"]).partition(" vs ")
    if "time_ms" in run:
        figure, value = milliseconds(run["time_ms"]), run["time_ms"]
    elif "memory_mib" in run:
        figure, value = f"{run['memory_mib']:.0f} MiB", run["memory_mib"]
    else:
        figure, value = "-", None
    against = against or "-"
    if "ref_median_ms" in run:
        against += ", median " + spread(run, "ref_")
    elif "reference_ms" in run:
        against += ", " + milliseconds(run["reference_ms"])
    spread_shown = "-"
    if "median_ms" in run:
        spread_shown = spread(run) + f", {int(run.get('runs', 0))}"
    ratio = "-"
    for key, shown in (("time_per_ref", "time/ref"), ("ref_per_time", "ref/time")):
        if key in run:
            ratio, value = f"{shown} {run[key]:.2f}", run[key]
    targets = []
    if "target_max" in run:
        targets.append(f"<= {run['target_max']:g}")
    elif "target_min" in run:
        targets.append(f">= {run['target_min']:g}")
    if "target_max_ms" in run:
        targets.append(f"time <= {milliseconds(run['target_max_ms'])}")
    target = ", ".join(targets) or "-"
    met = target_met(value, run) if value is not None else "-"
    return [name, operation, against, figure, spread_shown, ratio, target, met, peak]


def main(raw, cores, load):
    rows, notes, threads, failed = [], [], [], False
    for status_path in sorted(glob.glob(os.path.join(raw, "*.status"))):
        name = os.path.basename(status_path)[: -len(".status")]
        status = read(status_path, "?").strip()
        mem = read(os.path.join(raw, name + ".mem")).split()
        peak = f"{int(mem[-1]) // 1024} MiB" if mem and mem[-1].isdigit() else "?"
        try:
            with open(os.path.join(raw, name + ".json")) as f:
                output = json.load(f)
        except (OSError, ValueError):
            output = {}
        runs = [r for r in output.get("benchmarks", []) if r.get("run_type", "iteration") == "iteration"]
        if "openmp_threads" in output.get("context", {}):
            threads.append(f"{name} {output['context']['openmp_threads']}")
        for run in runs:
            if run.get("error_occurred"):
                failed = True
                notes.append(f"{name}: {run['name']} could not run: {run.get('error_message', '')}")
                continue
            if run.get("check_passed") == 0:
                failed = True
                notes.append(f"{name}: {run['name']}: the result differs from its reference")
            rows.append(table_row(name, run, peak))
        if not runs:
            rows.append([name, "(no result)", "-", "-", "-", "-", "-", "-", peak])
        if status != "0":
            failed = True
            notes.append(f"{name}: exited with status {status}")
    if not rows:
        print("bench_table.py: no benchmark ran", file=sys.stderr)
        return 1

    widths = [max(len(str(r[i])) for r in rows + [HEADER]) for i in range(len(HEADER))]

    def line(r):
        return "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip()

    print(line(HEADER))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line(r))
    print(f"\ncores: {cores} (nproc), load average before the runs: {load}")
    print("time/ref: lower is better; ref/time: a speed-up, higher is better")
    print("median [spread], runs: the median of the timed runs, [fastest - slowest], how many; a reference's")
    print("  median and spread follow it in 'measured against'")
    if threads:
        print("OpenMP threads: " + ", ".join(threads))
    for n in notes:
        print(n)
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
