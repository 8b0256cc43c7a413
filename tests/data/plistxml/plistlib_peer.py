#!/usr/bin/env python3
"""Python's plistlib as the other side of the property-list interop tests.

  plistlib_peer.py describe   reads a property list on stdin, prints its description
  plistlib_peer.py sample     writes the sample property list to stdout
  plistlib_peer.py redump     reads a property list on stdin, writes it back with plistlib

The description names every kind and value exactly (texts and data as hex, reals as their
IEEE bits, dates as seconds since 1970) and keeps dictionary order, so that two programs agree
on it only when they read the same values of the same kinds.
"""
import datetime
import plistlib
import struct
import sys

EPOCH = datetime.datetime(1970, 1, 1)


def describe(v):
    if isinstance(v, bool):
        return "b:1" if v else "b:0"
    if isinstance(v, int):
        return "i:%d" % v
    if isinstance(v, float):
        return "r:" + struct.pack(">d", v).hex()
    if isinstance(v, str):
        return "s:" + v.encode("utf-8").hex()
    if isinstance(v, bytes):
        return "x:" + v.hex()
    if isinstance(v, datetime.datetime):
        return "d:%d" % ((v - EPOCH) // datetime.timedelta(seconds=1))
    if isinstance(v, list):
        return "a[" + ",".join(describe(x) for x in v) + "]"
    if isinstance(v, dict):
        return "{" + ",".join(k.encode("utf-8").hex() + "=" + describe(x) for k, x in v.items()) + "}"
    raise TypeError(type(v))


def sample():
    texts = ["", " ", "  two  ", "plain", "Zürich", "東京", "😀 smile", "e\u0301", "a & b < c > d",
             "]]>", "tab\there", "line\nbreak", "\u007f\ufffd", "'quotes' \"double\""]
    data = [bytes(range(n)) for n in (0, 1, 2, 3, 4, 56, 57, 58, 200)]
    nested = {"level": 1, "inner": {"level": 2, "inner": {"level": 3, "data": data[-1], "list": [data[5], []]}}}
    return {
        "texts": texts,
        "integers": [0, 1, -1, 42, 2**63 - 1, -2**63, 10**15, 2**63, 2**64 - 1],
        "reals": [0.0, -0.0, 0.1, 1.5, -2.25, 1e300, 5e-324, 1e16, 1e-5, 123456.789,
                  float("nan"), float("inf"), float("-inf")],
        "booleans": [True, False],
        "dates": [EPOCH, datetime.datetime(1900, 1, 1), datetime.datetime(2024, 2, 29, 23, 59, 59),
                  datetime.datetime(1, 1, 1), datetime.datetime(9999, 12, 31, 23, 59, 59)],
        "data": data,
        "empty": {"array": [], "dict": {}, "string": ""},
        "nested": nested,
        "": "empty key",
        "key & <key>": "escaped key",
        "Ünïcödé key": [{"a": 1}, {"b": 2.5}, [[["deep"]]]],
    }


def main():
    command = sys.argv[1]
    if command == "describe":
        value = plistlib.loads(sys.stdin.buffer.read())
        sys.stdout.write(describe(value))
    elif command == "sample":
        sys.stdout.buffer.write(plistlib.dumps(sample(), sort_keys=False))
    elif command == "redump":
        value = plistlib.loads(sys.stdin.buffer.read())
        sys.stdout.buffer.write(plistlib.dumps(value, sort_keys=False))
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
