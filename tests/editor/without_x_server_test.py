"""The editor's unit tests need an X server for the mouse. Without one they
must fail, never be skipped: a skipped test passes the run."""

import os
import subprocess
import sys

TESTS = sys.argv[1]
ONE_TEST = "*/FileNameTest.*"


def main():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([TESTS, f"--gtest_filter={ONE_TEST}"], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=300)
    output = result.stdout.decode(errors="replace")
    problems = []
    if result.returncode == 0:
        problems.append("the tests passed without an X server")
    if "[  SKIPPED ]" in output:
        problems.append("the tests were skipped instead of failed")
    if "[  FAILED  ]" not in output or "al_install_mouse" not in output:
        problems.append("no failure names the mouse driver")
    if problems:
        print(output)
        sys.exit("; ".join(problems))
    print("without an X server the editor's tests fail")


if __name__ == "__main__":
    main()
