"""Times the programs of two builds side by side, with the plain stdio
baselines, to see what a change of build options costs.

    python3 bench/antes_despues.py BEFORE_DIR AFTER_DIR [ROUNDS]

Both are builds of the bench (or bench-deb) preset, of two commits or
with two sets of options; their runs are interleaved so that both see
the same machine.  The baselines are those of AFTER_DIR.  Prints the
median wall time of one short dialogue of each program, and the median
CPU time of gradestats on a million refusals, with each figure's ratio
to its baseline.
"""

import os
import sys
import tempfile

import comparar

SHORT_RUNS = 400


def main():
    before, after = sys.argv[1:3]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    medir = os.path.join(after, "bench", "medir")
    columns = (("before", before), ("after", after))
    print("%-36s %-12s %-12s %-12s %s" % ("measure", "before", "after",
                                         "baseline", "ratios"))
    with tempfile.TemporaryDirectory() as tmp:
        rows = []
        for program, answers in comparar.SHORT_DIALOGUES.items():
            rows.append(("%s, short dialogue: wall" % program,
                         comparar.write_input(tmp, program, answers),
                         program, SHORT_RUNS, 0, 1e3, "ms"))
        rows.append(("gradestats, %d refusals: CPU" % comparar.REFUSALS,
                     comparar.write_input(
                         tmp, "refusals",
                         b"11\n" * comparar.REFUSALS + b"7\n" * 14),
                     "gradestats", rounds, 1, 1e3, "ms"))
        # Output to a file for a dialogue, as comparar.py times it.
        for name, path, program, runs, figure, scale, unit in rows:
            exes = [os.path.join(d, program, program) for _, d in columns]
            base = os.path.join(after, "bench", "base_" + program)
            got = comparar.median_runs(medir, exes + [base], path, runs,
                                       None if figure == 0 else "/dev/null")
            b, a, c = (got[e][figure] * scale for e in exes + [base])
            print("%-36s %-12s %-12s %-12s %.3f, %.3f (after/before %.3f)"
                  % (name, "%.3f %s" % (b, unit), "%.3f %s" % (a, unit),
                     "%.3f %s" % (c, unit), b / c, a / c, a / b))


if __name__ == "__main__":
    sys.exit(main())
