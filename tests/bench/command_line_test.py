"""The benchmark takes only the options and figure names it knows: --help
prints its usage and measures nothing, anything else it does not take is
refused with the usage and a status of its own, before it starts anything.
Run without an X display, so that a run that went on to measure would fail
in another way."""

import os
import subprocess
import sys
import tempfile

BENCH = sys.argv[1]
USAGE = "usage: pelmora_bench [--runs N] [--csv FILE] [--only NAME,NAME,...]"
BAD_COMMAND_LINE = 2

# name, arguments, what standard error must say first
REFUSED = [
    ("UnknownFigure", ["--only", "bogus"], "--only: there is no figure named 'bogus'"),
    ("UnknownFigureAfterAKnownOne", ["--only", "redraw,bogus"], "--only: there is no figure named 'bogus'"),
    ("EmptyFigureName", ["--only", "redraw,,strip"], "--only: there is no figure named ''"),
    ("UnknownOption", ["--bogus"], "unknown option '--bogus'"),
    ("StrayArgument", ["redraw"], "unknown option 'redraw'"),
    ("OptionWithoutItsValue", ["--runs"], "--runs needs a value"),
    ("NoRuns", ["--runs", "0"], "--runs takes a whole number of at least 1, not '0'"),
    ("RunsNotANumber", ["--runs", "5x"], "--runs takes a whole number of at least 1, not '5x'"),
]


def run(arguments, folder):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run([BENCH] + arguments, cwd=folder, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


def problems_of_help(folder):
    result = run(["--help"], folder)
    out = result.stdout.decode(errors="replace")
    problems = []
    if result.returncode != 0:
        problems.append(f"--help: exit status {result.returncode}")
    if not out.startswith(USAGE):
        problems.append(f"--help: standard output is {out[:200]!r}")
    for name in ("redraw", "strip", "open", "save", "large", "import", "quantize", "idle", "memory"):
        if f" {name}" not in out:
            problems.append(f"--help: the usage does not name the figure {name}")
    if "Pelmora benchmark" in out or os.listdir(folder):
        problems.append("--help went on to measure")
    return problems


def problems_of_refusal(name, arguments, reason, folder):
    result = run(arguments, folder)
    out = result.stdout.decode(errors="replace")
    err = result.stderr.decode(errors="replace")
    problems = []
    if result.returncode != BAD_COMMAND_LINE:
        problems.append(f"{name}: exit status {result.returncode}, not {BAD_COMMAND_LINE}")
    if not err.startswith(f"pelmora_bench: {reason}\n") or USAGE not in err:
        problems.append(f"{name}: standard error is {err[:300]!r}")
    if out or os.listdir(folder):
        problems.append(f"{name}: it went on to measure")
    return problems


def main():
    problems = []
    with tempfile.TemporaryDirectory(prefix="pelmora-bench-cli-") as folder:
        problems += problems_of_help(folder)
        for name, arguments, reason in REFUSED:
            problems += problems_of_refusal(name, arguments, reason, folder)
    if problems:
        sys.exit("\n".join(problems))
    print(f"--help and {len(REFUSED)} refused command lines behave")


if __name__ == "__main__":
    main()
