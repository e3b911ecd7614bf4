#!/usr/bin/env python3
"""Checks that the Simplified Chinese translation covers every user-visible text.

Runs lupdate over the program's code and forms into a copy of the translation file, then
fails for each text that has no finished translation, or whose translation lost or gained a
%N placeholder (the program would show a wrong or missing value).

usage: translations_check.py LUPDATE TS_FILE SOURCE_ROOT SUBSYSTEM...
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

PLACEHOLDER = re.compile(r"%L?(\d+)")


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    lupdate, ts_file, root, subsystems = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    dirs = [os.path.join(root, d) for d in subsystems
            if d != "resources" and os.path.isdir(os.path.join(root, d))]
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, os.path.basename(ts_file))
        shutil.copyfile(ts_file, copy)
        run = subprocess.run([lupdate, "-silent", "-locations", "none", "-extensions", "cpp,h,ui",
                              *dirs, "-ts", copy], capture_output=True, text=True, timeout=240)
        if run.returncode != 0:
            print(run.stdout, run.stderr, sep="\n")
            print("lupdate failed")
            return 1
        tree = ET.parse(copy)

    problems = []
    total = 0
    for context in tree.getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            translation = message.find("translation")
            kind = translation.get("type") if translation is not None else None
            if kind in ("obsolete", "vanished"):
                continue
            total += 1
            forms = ([f.text or "" for f in translation.iter("numerusform")]
                     if message.get("numerus") == "yes" else [translation.text or ""])
            where = f"[{name}] {source!r}"
            if kind == "unfinished" or not all(f.strip() for f in forms):
                problems.append(f"no Chinese text: {where}")
                continue
            wanted = sorted(set(PLACEHOLDER.findall(source)))
            for form in forms:
                if sorted(set(PLACEHOLDER.findall(form))) != wanted:
                    problems.append(f"placeholders differ: {where} -> {form!r}")
    for problem in problems:
        print(problem)
    print(f"{total} texts checked, {len(problems)} problems "
          f"(add translations to {os.path.relpath(ts_file, root)}; "
          f"'cmake --build build --target quorsel_lupdate' adds new texts)")
    return 1 if problems or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
