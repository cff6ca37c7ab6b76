"""Runs the programs side by side with their plain stdio baselines and
prints the ratios, with the goals they are held to.

    python3 bench/comparar.py [BUILD_DIR [EARLIER_BUILD_DIR]]
                                               (default: build/bench)

BUILD_DIR is a build of the bench preset (the programs static, as in
the tarball) or of bench-deb (linked against the shared C library, as
in the .deb, like the baselines).  Every figure is the median of
several runs, taken in turn for the program and its baseline so that
both see the same machine.  Input comes from a file and output goes to
/dev/null or to a file, so no terminal is involved: gradestats then
skips its key wait.

With EARLIER_BUILD_DIR, a build of the same preset from an earlier
commit, its programs are run in the same rounds, and the figures of
both are printed side by side: a change is measured against what it
changed, on the same machine at the same time.
"""

import os
import statistics
import subprocess
import sys
import tempfile

REFUSALS = 1_000_000
ROUNDS = 5
SHORT_RUNS = 400
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import programas  # noqa: E402

# The short dialogue of each program that has a plain C version to be
# compared with (bench/base), its answers all at once, as its folder's
# pruebas.json gives them.
SHORT_DIALOGUES = {
    p: programas.prueba(p).answers() for p in programas.NAMES
    if os.path.exists(os.path.join(HERE, "base", p + ".c"))}
# Anonymous memory of a short dialogue of gradestats, static, before
# standard output got its own buffer; the buffer must not add to it.
# Linked against the shared C library, the loader and the C library add
# pages of their own: the figure is what that build holds once it loads
# the C library alone, as much as the baseline, and it must not grow.
# A static PIE relocates itself at start, which writes to two more pages
# of its data (the same objects linked with -static hold 60 KiB, with
# -static-pie 68 KiB).  Standard output on glibc is always a stream of
# our own, which malloc allocates: one page of the heap more, and on the
# shared C library one of malloc's own state too (104 KiB became 112).
SHORT_KIB_BEFORE = {"static": 68, "static PIE": 76, "shared C library": 112}


def linking(exe):
    """How exe is linked: static, static PIE, or against the shared C
    library."""
    headers = subprocess.run(["readelf", "--file-header", "--program-headers",
                              exe],
                             check=True, capture_output=True, text=True,
                             env=dict(os.environ, LC_ALL="C")).stdout
    if "INTERP" in headers:
        return "shared C library"
    return "static PIE" if "DYN (" in headers else "static"


def run(medir, exe, input_path, output_path):
    """Runs exe once; returns (wall seconds, CPU seconds, peak KiB,
    anonymous KiB at exit)."""
    done = subprocess.run([medir, input_path, output_path, exe],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (exe, done.stderr))
    wall, cpu, peak, anonymous = done.stdout.split()
    return float(wall), float(cpu), int(peak), int(anonymous)


def median_runs(medir, exes, input_path, rounds, sink=None):
    """Medians of each figure of run() for each exe, runs interleaved;
    output goes to sink, or to a file when sink is None."""
    samples = {exe: [] for exe in exes}
    with tempfile.TemporaryDirectory() as tmp:
        out = sink or os.path.join(tmp, "out")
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
    ours = {p: os.path.join(build, p, p) for p in SHORT_DIALOGUES}
    base = {p: os.path.join(build, "bench", "base_" + p)
            for p in SHORT_DIALOGUES}
    for exe in list(ours.values()) + list(base.values()) + [medir]:
        if not os.access(exe, os.X_OK):
            sys.exit("%s is missing: cmake --workflow --preset bench" % exe)

    earlier = {}
    if len(sys.argv) > 2:
        earlier = {p: os.path.join(sys.argv[2], p, p)
                   for p in SHORT_DIALOGUES}
        for exe in earlier.values():
            if not os.access(exe, os.X_OK):
                sys.exit("%s is missing" % exe)

    linked = linking(ours["gradestats"])
    short_kib = SHORT_KIB_BEFORE[linked]

    def also_earlier(p):
        return [earlier[p]] if earlier else []

    with tempfile.TemporaryDirectory() as tmp:
        refusals = write_input(tmp, "refusals",
                               b"11\n" * REFUSALS + b"7\n" * 14)
        tenth = write_input(tmp, "tenth",
                            b"11\n" * (REFUSALS // 10) + b"7\n" * 14)
        both = ([ours["gradestats"], base["gradestats"]] +
                also_earlier("gradestats"))
        g = {sink: median_runs(medir, both, refusals, ROUNDS, sink)
             for sink in ("/dev/null", None)}
        gt = median_runs(medir, [ours["gradestats"]], tenth, ROUNDS)
        short = {p: median_runs(medir, [ours[p], base[p]] + also_earlier(p),
                                write_input(tmp, p, answers), SHORT_RUNS)
                 for p, answers in SHORT_DIALOGUES.items()}

    goals = []
    for sink, name in (("/dev/null", "to /dev/null"), (None, "to a file")):
        o, b = g[sink][ours["gradestats"]], g[sink][base["gradestats"]]
        ratio = o[1] / b[1]
        goals.append(("gradestats, %d refusals %s: CPU" % (REFUSALS, name),
                      "%.4f s against %.4f s" % (o[1], b[1]),
                      "%.4f" % ratio, "<= 0.05", ratio <= 0.05))

    # The programs free nothing, so what they hold at exit is their
    # most; the whole peak also counts pages of the executable, which
    # vary by a few from run to run.
    long, tenth = g[None][ours["gradestats"]], gt[ours["gradestats"]]
    goals.append(("gradestats: memory, %d against %d refusals"
                  % (REFUSALS, REFUSALS // 10),
                  "%d against %d KiB allocated (peak %d, %d KiB)"
                  % (long[3], tenth[3], long[2], tenth[2]),
                  "%.2f" % (long[3] / tenth[3]), "<= 1",
                  long[3] <= tenth[3]))
    o = short["gradestats"][ours["gradestats"]]
    b = short["gradestats"][base["gradestats"]]
    goals.append(("gradestats: memory, short dialogue",
                  "%d KiB allocated, %d KiB peak (baseline: %d, %d KiB)"
                  % (o[3], o[2], b[3], b[2]),
                  "%.2f" % (o[3] / short_kib),
                  "<= %d KiB" % short_kib,
                  o[3] <= short_kib))

    # A short dialogue is mostly the start of the program.
    for p in SHORT_DIALOGUES:
        o, b = short[p][ours[p]], short[p][base[p]]
        ratio = o[0] / b[0]
        goals.append(("%s, one short dialogue: wall time" % p,
                      "%.3f ms against %.3f ms" % (o[0] * 1e3, b[0] * 1e3),
                      "%.2f" % ratio, "<= 1.00", ratio <= 1.0))

    if earlier:
        print("%-44s %-14s %-14s %s" % ("against the earlier build",
                                        "this build", "earlier", "ratio"))
        for sink, name in (("/dev/null", "to /dev/null"),
                           (None, "to a file")):
            o = g[sink][ours["gradestats"]]
            e = g[sink][earlier["gradestats"]]
            print("%-44s %-14s %-14s %.2f" % (
                "gradestats, %d refusals %s: CPU" % (REFUSALS, name),
                "%.4f s" % o[1], "%.4f s" % e[1], o[1] / e[1]))
        for p in SHORT_DIALOGUES:
            o, e = short[p][ours[p]], short[p][earlier[p]]
            print("%-44s %-14s %-14s %.2f" % (
                "%s, one short dialogue: wall time" % p,
                "%.3f ms" % (o[0] * 1e3), "%.3f ms" % (e[0] * 1e3),
                o[0] / e[0]))
            print("%-44s %-14s %-14s" % (
                "%s, one short dialogue: memory" % p,
                "%d KiB" % o[3], "%d KiB" % e[3]))
        print()
    print("programs linked: %s; baselines: shared C library" % linked)
    print("%-44s %-52s %-8s %-10s %s" % ("measure", "figures",
                                          "ratio", "goal", "met"))
    for name, figures, ratio, goal, met in goals:
        print("%-44s %-52s %-8s %-10s %s" % (name, figures, ratio, goal,
                                              "yes" if met else "NO"))
    return 0 if all(g[-1] for g in goals) else 1


if __name__ == "__main__":
    sys.exit(main())
