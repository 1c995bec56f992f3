#!/usr/bin/env python3
"""Sums the test times of a CTest run and lists the slowest tests.

Reads CTest's console output (build/test/ctest-output.log, one line per test with its seconds, as
`./test.sh` writes it) and prints the number of tests, the sum of their times (the figure CTest's own
"Total Test time" is not: that one is the run's wall time), the slowest tests and the sums per test
executable's suite name prefix. With a second log it compares the two runs test by test.

Usage: test_times.py <ctest-output.log> [--top N] [--suites] [--against <other ctest-output.log>]
"""
import argparse
import re
import sys

# "  9/3775 Test #3588: Name .......   Passed  141.85 sec" (also "***Failed", "***Timeout", "***Skipped").
# A parameterised test's name holds its parameter ("Formats/X.Y/r32f  # GetParam() = r32f"), which may
# hold line feeds and runs of dots: a result is its first line and the lines up to the one with its time.
HEAD = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: ")
TAIL = re.compile(r"^(.*) \.+\s*(Passed|\*\*\*\w[\w ]*?|Not Run|Failed)\s+([0-9.]+) sec\s*$", re.S)


def read_times(path: str) -> dict:
    times = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        m = HEAD.match(lines[i])
        if not m:
            i += 1
            continue
        text = lines[i][m.end():]
        j = i
        while not text.rstrip().endswith(" sec") and j + 1 < len(lines) and j - i < 50:
            j += 1
            text += "\n" + lines[j]
        t = TAIL.match(text)
        if t:
            # A test run again after a failure keeps its last time.
            times[" ".join(t.group(1).split())] = (float(t.group(3)), t.group(2).strip())
        i = j + 1
    return times


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--top", type=int, default=20)
    parser.add_argument("--suites", action="store_true", help="sum the times per test suite")
    parser.add_argument("--against", help="another run's log: list the tests whose time changed most")
    a = parser.parse_args()
    times = read_times(a.log)
    if not times:
        print(f"no test lines in {a.log}", file=sys.stderr)
        return 1
    total = sum(t for t, _ in times.values())
    ranked = sorted(times.items(), key=lambda kv: -kv[1][0])
    print(f"{len(times)} tests, sum of test times {total:.0f} s")
    for n in (10, 50, 500):
        print(f"  the {n} slowest: {sum(t for _, (t, _) in ranked[:n]):.0f} s")
    not_passed = [(name, status) for name, (_, status) in ranked if status != "Passed"]
    if not_passed:
        print(f"  not passed: {len(not_passed)}")
        for name, status in not_passed:
            print(f"    {status}: {name}")
    print(f"\nthe {a.top} slowest:")
    for name, (t, status) in ranked[: a.top]:
        print(f"  {t:9.2f}  {name}" + ("" if status == "Passed" else f"  ({status})"))
    if a.suites:
        suites = {}
        for name, (t, _) in times.items():
            suite = name.split(".", 1)[0].split("/", 1)[-1]
            count, seconds = suites.get(suite, (0, 0.0))
            suites[suite] = (count + 1, seconds + t)
        print("\nper suite (tests, seconds):")
        for suite, (count, seconds) in sorted(suites.items(), key=lambda kv: -kv[1][1])[: a.top * 2]:
            print(f"  {seconds:9.1f}  {count:5d}  {suite}")
    if a.against:
        other = read_times(a.against)
        shared = [n for n in times if n in other]
        before = sum(other[n][0] for n in shared)
        after = sum(times[n][0] for n in shared)
        print(f"\nagainst {a.against}: {len(shared)} tests in both, {before:.0f} s there, {after:.0f} s here")
        changes = sorted(shared, key=lambda n: times[n][0] - other[n][0])
        print("largest cuts (there -> here):")
        for n in changes[: a.top]:
            print(f"  {other[n][0]:9.2f} -> {times[n][0]:8.2f}  {n}")
        only = [n for n in other if n not in times]
        if only:
            print(f"{len(only)} tests there only, e.g. {', '.join(only[:5])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
