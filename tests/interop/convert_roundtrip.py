#!/usr/bin/env python3
"""registers-cli convert and info against Python's plistlib.

A register written by plistlib, with values of every kind, is converted into each storage form
and back to plain; plistlib then reads the same cards with the same kinds, and the written file
has every top-level key of a saved document. Both protected forms are written and read with
the password from standard input; a wrong password, and a strong card list changed by one bit,
fail with exit 1 and one line.

    convert_roundtrip.py --cli PATH/registers-cli --examples DIR
"""
import argparse
import datetime as dt
import json
import math
import plistlib
import subprocess
import sys
import tempfile
from pathlib import Path

CARDS = [
    {"Name": "Anna Müller", "Age": 42, "Balance": 1234.5, "Member": True,
     "Born": dt.datetime(1984, 2, 29, 23, 59, 59), "Photo": b"\x00\x01\xfe\xff" * 9,
     "Tags": ["a", 1, 2.5], "Address": {"City": "Zürich", "Zip": 8001}},
    {"Name": "<&> \"quoted\" 'apostrophe'", "Age": -9223372036854775808, "Ratio": 0.1,
     "Tiny": 5e-324, "Huge": 1.7976931348623157e308, "Neg": -0.0, "Off": False},
    {"Name": "東京 😀", "Note": "line one\nline two\r\nwith CR\rand\ttab", "Empty": ""},
    {},
]
DOCUMENT = {
    "Version": 1.2,
    "columns": [
        {"identifier": "Name", "title": "Full name", "width": 180, "format": 0},
        {"identifier": "Age", "width": 60, "format": 1},
        {"identifier": "Born", "title": "Born", "format": 6, "fontname": "DejaVu Sans", "fontsize": 9.0},
    ],
    "cardsRegister": {"cards": CARDS},
    "windowFrame": "{{10, 20}, {640, 480}}",
    "syncKey": "Name",
    "mainSortingKey": ["Age", False],
}


def same(a, b):
    """Equal values of equal kinds (bool is not int, -0.0 keeps its sign)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return math.copysign(1, a) == math.copysign(1, b) and (a == b or (a != a and b != b))
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def run(cli, *args, password=None, expect=0):
    result = subprocess.run([cli, *args], input=(password + "\n").encode() if password is not None else None,
                            capture_output=True)
    if result.returncode != expect:
        sys.exit(f"registers-cli {' '.join(args)}: exit {result.returncode}, expected {expect}: "
                 f"{result.stderr.decode(errors='replace')}")
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--examples")
    cli = parser.parse_args().cli
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        source = tmp / "source.register"
        source.write_bytes(plistlib.dumps(DOCUMENT, sort_keys=False))
        # plistlib writes carriage returns raw, and XML reads them as line feeds: the cards
        # are what plistlib itself reads back from its file.
        expected = plistlib.loads(source.read_bytes())["cardsRegister"]["cards"]

        info = json.loads(run(cli, "info", str(source)).stdout)
        if info["storage"] != "plain" or info["cards"] != 4 or info["syncKey"] != "Name":
            failures.append(f"info of the plistlib file: {info}")
        if info["mainSortingKey"] != {"key": "Age", "ascending": False}:
            failures.append(f"info mainSortingKey: {info['mainSortingKey']}")
        columns = info["columns"]
        if [c["identifier"] for c in columns] != ["Name", "Age", "Born"] or columns[1]["title"] != "Age" \
                or columns[2].get("fontsize") != 9 or columns[2].get("format") != 6 or columns[0]["width"] != 180:
            failures.append(f"info columns: {columns}")

        for form in ("plain", "compressed", "protected", "protected-compatible"):
            password = "pässwörd" if form.startswith("protected") else None
            converted = tmp / f"{form}.register"
            back = tmp / f"{form}-back.register"
            args = ["--password-stdin"] if password else []
            run(cli, "convert", str(source), str(converted), "--storage", form, *args, password=password)
            stored = plistlib.loads(converted.read_bytes())
            if set(stored) != {"Version", "columns", "cardsRegister", "windowFrame", "syncKey", "mainSortingKey"}:
                failures.append(f"{form}: top-level keys {sorted(stored)}")
            if stored["mainSortingKey"] != ["Age", False] or stored["syncKey"] != "Name":
                failures.append(f"{form}: sorting or sync key {stored['mainSortingKey']} {stored['syncKey']}")
            info = json.loads(run(cli, "info", str(converted)).stdout)
            kind = info["storage"]
            if kind != form.split("-")[0]:
                failures.append(f"{form}: info says {kind}")
            protection = {"protected": "strong", "protected-compatible": "compatible"}.get(form)
            if info.get("protection") != protection:
                failures.append(f"{form}: info protection {info.get('protection')!r}")
            storage = stored["cardsRegister"]
            if form == "protected" and (not isinstance(storage.get("encryptionSalt"), bytes)
                                        or storage.get("encryptionMemory", 0) < 1 << 20 or "encryptionTest" in storage):
                failures.append(f"{form}: storage keys {sorted(storage)}")
            if form == "protected-compatible" and (storage.get("encryption") != "Tavel1"
                                                   or "encryptionSalt" in storage):
                failures.append(f"{form}: storage keys {sorted(storage)}")
            if form == "protected":
                # One bit of the sealed cards changed: refused as damaged, with the right password.
                damaged = tmp / "damaged.register"
                changed = dict(stored)
                cards = bytearray(storage["cards"])
                cards[len(cards) // 2] ^= 0x01
                changed["cardsRegister"] = dict(storage, cards=bytes(cards))
                damaged.write_bytes(plistlib.dumps(changed, sort_keys=False))
                refused = run(cli, "cards", str(damaged), "--password-stdin", password=password, expect=1)
                lines = refused.stderr.decode().strip().splitlines()
                if len(lines) != 1 or "damaged" not in lines[0] or refused.stdout:
                    failures.append(f"damaged strong file: {refused.stderr!r} {refused.stdout[:80]!r}")
                # A stated key derivation cost of 1 TiB is refused before any key is made.
                changed["cardsRegister"] = dict(storage, encryptionMemory=1 << 40)
                damaged.write_bytes(plistlib.dumps(changed, sort_keys=False))
                for command in (["cards", str(damaged), "--password-stdin"], ["info", str(damaged)]):
                    refused = run(cli, *command, password=password if len(command) == 3 else None, expect=1)
                    if b"bytes of memory" not in refused.stderr:
                        failures.append(f"1 TiB key derivation, {command[0]}: {refused.stderr!r}")
            if form.startswith("protected"):
                wrong = run(cli, "cards", str(converted), "--password-stdin", password="wrong", expect=1)
                if len(wrong.stderr.decode().strip().splitlines()) != 1 or b"wrong" in wrong.stderr.lower().split(b":")[0]:
                    failures.append(f"wrong password stderr: {wrong.stderr!r}")
                if password.encode() in wrong.stderr:
                    failures.append("the password appears on standard error")
            run(cli, "convert", str(converted), str(back), "--storage", "plain", *args, password=password)
            cards = plistlib.loads(back.read_bytes())["cardsRegister"]["cards"]
            if not same(cards, expected):
                failures.append(f"{form}: cards changed on the way back: {cards}")
            listed = plistlib.loads(run(cli, "cards", str(converted), *args, password=password).stdout)
            if not same(listed, expected):
                failures.append(f"{form}: registers-cli cards differs: {listed}")
    if failures:
        print("\n".join(failures))
        return 1
    print("convert round trip through plain, compressed and both protected forms: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
