#!/usr/bin/env python3
"""plistlib's side of the storage benchmark; times one operation inside this process.

  load FILE        seconds of plistlib.loads on the file's bytes (read before the clock starts)
  dump FILE        seconds of plistlib.dumps of the file's loaded value (loaded before)
  same FILE FILE   whether both files load to equal values

Prints one line "seconds=S" (or "same" / "differ: WHY"). The time of the interpreter's start
and of reading the file is left out, so the figure is plistlib's own work.
"""

import plistlib
import sys
import time


def first_difference(a, b, path="top"):
    if type(a) is not type(b):
        return "%s: %s against %s" % (path, type(a).__name__, type(b).__name__)
    if isinstance(a, dict):
        if set(a) != set(b):
            return "%s: keys %s" % (path, sorted(set(a) ^ set(b))[:5])
        for k in a:
            d = first_difference(a[k], b[k], "%s/%s" % (path, k))
            if d:
                return d
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return "%s: %d against %d elements" % (path, len(a), len(b))
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, "%s[%d]" % (path, i))
            if d:
                return d
        return None
    return None if a == b else "%s: %r against %r" % (path, a, b)


def main(argv):
    if len(argv) == 2 and argv[0] == "load":
        with open(argv[1], "rb") as f:
            data = f.read()
        start = time.perf_counter()
        value = plistlib.loads(data)
        elapsed = time.perf_counter() - start
        del value
        print("seconds=%.6f" % elapsed)
        return 0
    if len(argv) == 2 and argv[0] == "dump":
        with open(argv[1], "rb") as f:
            value = plistlib.load(f)
        start = time.perf_counter()
        data = plistlib.dumps(value, fmt=plistlib.FMT_XML, sort_keys=False)
        elapsed = time.perf_counter() - start
        del data
        print("seconds=%.6f" % elapsed)
        return 0
    if len(argv) == 3 and argv[0] == "same":
        with open(argv[1], "rb") as f:
            a = plistlib.load(f)
        with open(argv[2], "rb") as f:
            b = plistlib.load(f)
        d = first_difference(a, b)
        print("same" if d is None else "differ: " + d)
        return 0 if d is None else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
