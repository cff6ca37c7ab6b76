"""Runs the programs side by side with their plain stdio baselines and
prints the ratios, with the goals they are held to.

    python3 bench/comparar.py [BUILD_DIR]      (default: build/bench)

BUILD_DIR is a build of the bench preset.  Every figure is the median of
several runs, taken in turn for the program and its baseline so that
both see the same machine.  Input comes from a file and output goes to
a file, so no terminal is involved: gradestats then skips its key wait.
"""

import os
import statistics
import subprocess
import sys
import tempfile

REFUSALS = 1_000_000
ROUNDS = 5
SHORT_RUNS = 400


def run(medir, exe, input_path, output_path):
    """Runs exe once; returns (wall seconds, CPU seconds, peak KiB,
    anonymous KiB at exit)."""
    done = subprocess.run([medir, input_path, output_path, exe],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (exe, done.stderr))
    wall, cpu, peak, anonymous = done.stdout.split()
    return float(wall), float(cpu), int(peak), int(anonymous)


def median_runs(medir, exes, input_path, rounds):
    """Medians of each figure of run() for each exe, runs interleaved."""
    samples = {exe: [] for exe in exes}
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out")
        for _ in range(rounds):
            for exe in exes:
                samples[exe].append(run(medir, exe, input_path, out))
    return {exe: tuple(statistics.median(s[i] for s in samples[exe])
                       for i in range(4))
            for exe in exes}


def write_input(directory, name, data):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
    medir = os.path.join(build, "bench", "medir")
    ours = {p: os.path.join(build, p, p) for p in ("adder", "gradestats")}
    base = {p: os.path.join(build, "bench", "base_" + p)
            for p in ("adder", "gradestats")}
    for exe in list(ours.values()) + list(base.values()) + [medir]:
        if not os.access(exe, os.X_OK):
            sys.exit("%s is missing: cmake --workflow --preset bench" % exe)

    with tempfile.TemporaryDirectory() as tmp:
        refusals = write_input(tmp, "refusals",
                               b"11\n" * REFUSALS + b"7\n" * 14)
        short = write_input(tmp, "short", b"7\n" * 14)
        sums = write_input(tmp, "sums", b"12\n30\n")

        g = median_runs(medir, [ours["gradestats"], base["gradestats"]],
                        refusals, ROUNDS)
        gs = median_runs(medir, [ours["gradestats"]], short, ROUNDS)
        a = median_runs(medir, [ours["adder"], base["adder"]], sums,
                        SHORT_RUNS)

    og, bg = g[ours["gradestats"]], g[base["gradestats"]]
    oa, ba = a[ours["adder"]], a[base["adder"]]
    short = gs[ours["gradestats"]]

    cpu_ratio = og[1] / bg[1]
    adder_ratio = oa[0] / ba[0]
    goals = [
        ("gradestats, %d refusals: CPU time" % REFUSALS,
         "%.3f s against %.3f s" % (og[1], bg[1]),
         "%.4f" % cpu_ratio, "<= 0.05", cpu_ratio <= 0.05),
        # The program frees nothing, so what it holds at exit is its
        # peak; the whole peak also counts pages of the executable,
        # which vary by a few from run to run.
        ("gradestats, %d refusals: memory" % REFUSALS,
         "%d KiB allocated, %d KiB peak (short dialogue: %d, %d KiB)"
         % (og[3], og[2], short[3], short[2]),
         "%.2f" % (og[3] / short[3]), "<= 1 of short", og[3] <= short[3]),
        ("adder, one short dialogue: wall time",
         "%.3f ms against %.3f ms" % (oa[0] * 1e3, ba[0] * 1e3),
         "%.2f" % adder_ratio, "<= 1.00", adder_ratio <= 1.0),
    ]
    print("%-42s %-56s %-8s %-14s %s" % ("measure", "figures",
                                          "ratio", "goal", "met"))
    for name, figures, ratio, goal, met in goals:
        print("%-42s %-56s %-8s %-14s %s" % (name, figures, ratio, goal,
                                              "yes" if met else "NO"))
    print("baseline, %d refusals: %d KiB allocated, %d KiB peak"
          % (REFUSALS, bg[3], bg[2]))
    return 0 if all(g[-1] for g in goals) else 1


if __name__ == "__main__":
    sys.exit(main())
