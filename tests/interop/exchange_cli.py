#!/usr/bin/env python3
"""registers-cli import and export against Python's csv, html.parser and plistlib.

A tab-separated file written by the csv module is imported into a register; the register's
cards (read back with plistlib) hold its rows, numbers where the text prints back as itself;
the text export reads back with the csv module to the same rows, and the HTML export parses
with html.parser into the same table.

    exchange_cli.py --cli PATH/registers-cli --examples DIR
"""
import argparse
import csv
import html.parser
import plistlib
import subprocess
import sys
import tempfile
from pathlib import Path

ROWS = [
    ["Name", "Age", "Note", "City"],
    ["Anna", "42", "likes \"quotes\" & <tags>", "Z\u00fcrich"],
    ["", "-3.5", "first value empty", "\u6771\u4eac"],
    ["Bob", "042", "  blanks kept  ", ""],
    ["\U0001F600 smile", "0.1", "3.50", "S\u00e3o Paulo"],
]


def number(text):
    """The number recognition rule: a text is a number when %.16g prints it back."""
    try:
        value = float(text)
    except ValueError:
        return None
    return value if "%.16g" % value == text else None


def run(cli, *args):
    result = subprocess.run([cli, *args], capture_output=True)
    if result.returncode != 0:
        sys.exit(f"registers-cli {' '.join(args)} failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return result.stdout


class Table(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell = [], None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag == "td":
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "td":
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--examples")
    args = parser.parse_args()
    failures = []

    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        tsv = work / "people.tsv"
        with open(tsv, "w", newline="", encoding="utf-8") as f:
            csv.writer(f, delimiter="\t", quoting=csv.QUOTE_NONE, quotechar=None, lineterminator="\r\n").writerows(ROWS)
        register = work / "people.registers"
        run(args.cli, "import", str(tsv), str(register))

        cards = plistlib.loads(run(args.cli, "cards", str(register)))
        keys = ROWS[0]
        if len(cards) != len(ROWS) - 1:
            failures.append(f"{len(cards)} cards for {len(ROWS) - 1} rows")
        for row, card in zip(ROWS[1:], cards):
            for key, text in zip(keys, row):
                expected = None if text == "" else (number(text) if number(text) is not None else text)
                if card.get(key) != expected:
                    failures.append(f"{key}: {card.get(key)!r} instead of {expected!r}")
            if "Date added" not in card:
                failures.append(f"no Date added on {card}")

        # Exports: visible cards under the columns (the used keys, "Date added" last).
        text_out = work / "export.txt"
        run(args.cli, "export", str(register), str(text_out), "--format", "text")
        with open(text_out, newline="", encoding="utf-8") as f:
            exported = list(csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE))
        if exported[0][: len(keys)] != keys:
            failures.append(f"text header {exported[0]}")
        for row, line in zip(ROWS[1:], exported[1:]):
            if line[-1] != "" or line[: len(keys)] != [t if number(t) is None else "%.16g" % number(t) for t in row]:
                failures.append(f"text line {line} for {row}")

        html_out = work / "export.html"
        run(args.cli, "export", str(register), str(html_out), "--format", "html")
        table = Table()
        table.feed(html_out.read_bytes().decode("ascii"))
        if [r[: len(keys)] for r in table.rows] != [[t if number(t) is None else "%.16g" % number(t) for t in r] for r in ROWS]:
            failures.append(f"html table {table.rows}")

        # The filter and the sort as the window applies them: the last --sort is the main rule.
        run(args.cli, "export", str(register), str(text_out), "--format", "text", "--filter", "n",
            "--sort", "City", "--sort", "Name:desc")
        with open(text_out, newline="", encoding="utf-8") as f:
            names = [line[0] for line in list(csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE))[1:]]
        if names != ["Bob", "Anna"]:
            failures.append(f"filtered and sorted names {names}")

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
