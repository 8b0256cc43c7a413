#!/usr/bin/env python3
"""Writes a plain register file of realistic cards with plistlib and times plistlib on it.

usage: make_register_file.py OUT [--cards N] [--time]
Prints "plistlib_dump_ms=<ms>" and "plistlib_load_ms=<ms>" (medians of 3) with --time.
"""
import argparse
import datetime
import plistlib
import random
import statistics
import time

FIRST = ["Anna", "Jürgen", "Zoë", "Mateusz", "Søren", "Élodie", "Ólafur", "Marie", "Ahmed", "Li",
         "Kenji", "Ngozi", "Paul", "Olga", "Björn", "Chloé", "Ines", "Tomasz", "Ana", "David"]
LAST = ["Müller", "Smith", "O'Brien", "García", "Kowalski", "Nguyễn", "Schröder", "Dubois",
        "Rossi", "Jensen", "Łukasiewicz", "Иванов", "田中", "Papadopoulos", "Novák", "Brown"]
CITIES = ["Berlin", "Zürich", "São Paulo", "Kraków", "Paris", "東京", "Reykjavík", "München",
          "New York", "Göteborg", "Łódź", "Montréal", "Köln", "Málaga", "Athens", "Oslo"]
NOTES = ["", "Call back on Monday", "Tom & Jerry Ltd.", "Prefers <e-mail>", "a > b, c < d",
         "Line one\nline two", "Owes 12 € & 3 ¢", "Met at the fair", "VIP", "“quoted” text",
         "Tab\tseparated", "Contract ]]> signed"]


def card(rng, i):
    first = rng.choice(FIRST)
    last = rng.choice(LAST)
    c = {}
    c["Name"] = last
    c["First name"] = first
    if rng.random() < 0.9:
        c["City"] = rng.choice(CITIES)
    if rng.random() < 0.8:
        c["E-mail"] = f"{first.lower()}.{i}@example.org"
    if rng.random() < 0.7:
        c["Phone"] = f"+49 {rng.randint(30, 999)} {rng.randint(100000, 9999999)}"
    c["Number"] = i
    if rng.random() < 0.85:
        c["Amount"] = round(rng.uniform(-1000, 100000), 2)
    c["Date added"] = datetime.datetime(2001, 1, 1) + datetime.timedelta(seconds=rng.randint(0, 700_000_000))
    if rng.random() < 0.6:
        c["Birthday"] = datetime.datetime(1940, 1, 1) + datetime.timedelta(days=rng.randint(0, 25000))
    if rng.random() < 0.5:
        c["Notes"] = rng.choice(NOTES)
    return c


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--cards", type=int, default=100_000)
    ap.add_argument("--time", action="store_true")
    args = ap.parse_args()
    rng = random.Random(20240601)
    doc = {
        "Version": 1.2,
        "columns": [],
        "cardsRegister": {"cards": [card(rng, i) for i in range(args.cards)]},
    }
    data = plistlib.dumps(doc, sort_keys=False)
    with open(args.out, "wb") as f:
        f.write(data)
    if args.time:
        dumps, loads = [], []
        for _ in range(3):
            t = time.perf_counter()
            plistlib.dumps(doc, sort_keys=False)
            dumps.append((time.perf_counter() - t) * 1000)
            t = time.perf_counter()
            plistlib.loads(data)
            loads.append((time.perf_counter() - t) * 1000)
        print(f"plistlib_dump_ms={statistics.median(dumps):.1f}")
        print(f"plistlib_load_ms={statistics.median(loads):.1f}")


if __name__ == "__main__":
    main()
