#!/usr/bin/env python3
"""Decides which failed tests of the last CTest run may be run once more.

LeakSanitizer checks for leaks at exit by stopping every thread from a tracer thread. Now and then that
tracer crashes ("Tracer caught signal 11") while the GL driver's threads wind down, after the test itself
passed: the failure is the checker's, not the test's. When every failed test of the run is of that kind,
this prints a CTest regular expression naming them and exits 0; otherwise it exits 1 and the run fails
as it stands.

With --program-runs <slow_tests.cmake>, a failed run of the real program that drives its pointer and keys
(the tests that file lists in `pointer_driven_runs`) may be run once more too: under the sanitizers on a
software GL driver one of the program's frames takes seconds, and such a run now and then loses a step to
a slow frame. The caller passes the option for the first rerun only, so each such run gets one more try.

Usage: tracer_crash_reruns.py <CTest Testing/Temporary folder> [--program-runs <slow_tests.cmake>]
"""
import os
import re
import sys


def program_runs(path: str) -> set:
    """The tests that the file lists in `set(pointer_driven_runs ...)`."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return set()
    m = re.search(r"^set\(pointer_driven_runs\b([^)]*)\)", text, re.MULTILINE)
    return set(m.group(1).split()) if m else set()


def main() -> int:
    folder = sys.argv[1]
    runs = program_runs(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--program-runs" else set()
    try:
        with open(os.path.join(folder, "LastTestsFailed.log"), encoding="utf-8", errors="replace") as f:
            failed = [line.strip().split(":", 1)[1] for line in f if ":" in line]
        with open(os.path.join(folder, "LastTest.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
    except OSError:
        return 1
    if not failed:
        return 1
    # One section per test: from its "N/M Testing: name" line to the next one.
    sections = {}
    starts = list(re.finditer(r"^\d+/\d+ Testing: (.+)$", log, re.MULTILINE))
    for i, m in enumerate(starts):
        end = starts[i + 1].start() if i + 1 < len(starts) else len(log)
        sections[m.group(1).strip()] = log[m.start():end]
    for name in failed:
        if name in runs:
            continue
        text = sections.get(name, "")
        passed = re.search(r"^\[  PASSED  \] \d+ tests?\.$", text, re.MULTILINE) and "[  FAILED  ]" not in text
        if not (passed and "Tracer caught signal" in text):
            return 1
    print("^(" + "|".join(re.escape(n) for n in failed) + ")$")
    return 0


if __name__ == "__main__":
    sys.exit(main())
