#!/usr/bin/env python3
"""Checks that headless programs load no GUI library: neither Qt Gui nor Qt Widgets, nor what
only those bring in (OpenGL, EGL, X11, xcb, fonts). A headless tool that links a window library
by mistake starts slower, needs a display stack on a server, and hides layering faults.

usage: headless_libs_check.py PROGRAM...
"""
import re
import shutil
import subprocess
import sys

FORBIDDEN = re.compile(r"^(libQt5(Widgets|Gui|OpenGL|XcbQpa)|libGL|libEGL|libGLX|libOpenGL|"
                       r"libX11|libxcb|libxkbcommon|libfontconfig|libfreetype|libpng)[.-]")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    ldd = shutil.which("ldd")
    if not ldd:
        print("FAIL: ldd is missing, so the libraries of the headless programs cannot be checked "
              "(install libc-bin)")
        return 1
    failures = 0
    for program in sys.argv[1:]:
        run = subprocess.run([ldd, program], capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            print(f"FAIL: ldd {program} exited {run.returncode}: {run.stderr.strip()}")
            failures += 1
            continue
        names = [line.split()[0] for line in run.stdout.splitlines() if line.split()]
        if not any(name.startswith("libQt5Core") for name in names):
            print(f"FAIL: ldd {program} lists no libQt5Core; the check would prove nothing:\n"
                  f"{run.stdout}")
            failures += 1
            continue
        bad = [name for name in names if FORBIDDEN.match(name)]
        if bad:
            print(f"FAIL: {program} loads GUI libraries: {', '.join(bad)}")
            failures += 1
        else:
            print(f"ok: {program} ({len(names)} libraries, none of them GUI)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
