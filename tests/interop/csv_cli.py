#!/usr/bin/env python3
"""registers-cli import --format csv and export --format csv against Python's csv module.

Files written by the csv module in its dialects (excel, excel-tab, unix, a semicolon variant),
with embedded quotes, separators and CR LF / LF line breaks inside quoted fields, in UTF-8 with
and without its mark, ISO-8859-1 and UTF-16, are imported; each card holds its row, quoted
fields as texts and unquoted ones by the number rule. The CSV export reads back with the csv
module to the same rows, and a file whose quote never closes fails with one line.

    csv_cli.py --cli PATH/registers-cli --examples DIR
"""
import argparse
import csv
import io
import plistlib
import subprocess
import sys
import tempfile
from pathlib import Path

ROWS = [
    ["Name", "Age", "Note", "City", "Code"],
    ["Anna", "42", 'likes "quotes", commas', "Z\u00fcrich", "007"],
    ["", "-3.5", "two\r\nlines (CR LF)", "Oslo", "7"],
    ["Bob", "042", "one\nline feed", "", "1e3"],
    ["Cleo; Jr.", "0.1", "semi;colon\ttab", "S\u00e3o Paulo", "x"],
]


def number(text):
    """The number recognition rule: a text is a number when %.16g prints it back."""
    try:
        value = float(text)
    except ValueError:
        return None
    return value if "%.16g" % value == text else None


def run(cli, *args, expect=0):
    result = subprocess.run([cli, *args], capture_output=True, timeout=60)
    if result.returncode != expect:
        sys.exit(f"registers-cli {' '.join(args)} ended with {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result


def quoted_fields(dialect):
    """For each field of each record: was it written in quotes (the csv module decides)."""
    quoted = []
    for row in ROWS:
        # Each field on its own shows whether the writer quotes it.
        quoted.append([])
        for field in row:
            single = io.StringIO()
            csv.writer(single, dialect=dialect).writerow([field])
            quoted[-1].append(single.getvalue().startswith(dialect.quotechar))
    return quoted


class Semicolon(csv.excel):
    delimiter = ";"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--examples")
    args = parser.parse_args()
    failures = []
    variants = [
        ("excel", csv.excel, "utf-8"),
        ("excel-tab", csv.excel_tab, "utf-8"),
        ("unix", csv.unix_dialect, "utf-8"),
        ("excel with mark", csv.excel, "utf-8-sig"),
        ("semicolon", Semicolon, "utf-8"),
        ("utf-16", csv.excel, "utf-16"),
        ("iso-8859-1", Semicolon, "latin-1"),
    ]

    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        for name, dialect, encoding in variants:
            source = work / f"{name}.csv"
            with open(source, "w", newline="", encoding=encoding) as f:
                csv.writer(f, dialect=dialect).writerows(ROWS)
            register = work / f"{name}.register"
            run(args.cli, "import", str(source), str(register), "--format", "csv")
            cards = plistlib.loads(run(args.cli, "cards", str(register)).stdout)
            keys = ROWS[0]
            quoted = quoted_fields(dialect)
            if len(cards) != len(ROWS) - 1:
                failures.append(f"{name}: {len(cards)} cards for {len(ROWS) - 1} rows")
            for row, marks, card in zip(ROWS[1:], quoted[1:], cards):
                for key, text, was_quoted in zip(keys, row, marks):
                    if text == "":
                        expected = None
                    elif was_quoted or number(text) is None:
                        expected = text
                    else:
                        expected = number(text)
                    if card.get(key) != expected:
                        failures.append(f"{name}: {key}: {card.get(key)!r} instead of {expected!r}")

        # The export reads back with the csv module; "Date added" is the last column.
        register = work / "excel.register"
        exported = run(args.cli, "export", str(register), "-", "--format", "csv").stdout
        if b"\r\n" not in exported:
            failures.append("export lines do not end in CR LF")
        rows = list(csv.reader(io.StringIO(exported.decode("utf-8"), newline="")))
        if rows[0][: len(ROWS[0])] != ROWS[0] or rows[0][-1] != "Date added":
            failures.append(f"export header {rows[0]}")
        for row, line in zip(ROWS[1:], rows[1:]):
            if line[: len(row)] != row:
                failures.append(f"export row {line} instead of {row}")
        # Exported again into a register: the same cards ("007" stays a text, 7 a number).
        again = work / "again.csv"
        again.write_bytes(exported)
        run(args.cli, "import", str(again), str(work / "again.register"), "--format", "csv")
        first = plistlib.loads(run(args.cli, "cards", str(register)).stdout)
        second = plistlib.loads(run(args.cli, "cards", str(work / "again.register")).stdout)
        strip = lambda cards: [{k: v for k, v in c.items() if k != "Date added"} for c in cards]
        if strip(first) != strip(second):
            failures.append(f"round trip changed the cards: {strip(first)} / {strip(second)}")

        # A quote that never closes: one line naming where it opened, no register written.
        damaged = work / "damaged.csv"
        damaged.write_bytes(b"Name,Note\r\nAnna,fine\r\nBob,\"open" + b"x" * 100000 + b"\r\nCleo,more\r\n")
        target = work / "damaged.register"
        result = run(args.cli, "import", str(damaged), str(target), "--format", "csv", expect=1)
        error = result.stderr.decode()
        if error.count("\n") != 1 or "line 3" not in error:
            failures.append(f"damaged file: {error!r}")
        if target.exists():
            failures.append("a register was written for a damaged file")

        # Unknown formats are wrong usage.
        run(args.cli, "import", str(damaged), str(target), "--format", "xls", expect=2)

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
