#!/usr/bin/env python3
"""Writes a register file of N made-up but realistic cards, the same bytes for the same seed.

The file is the plain storage form written by plistlib, so it doubles as a file from a writer
we did not write. Optionally also writes the serialized card list alone (the XML property list
of the card array, what the compressed form compresses) and the cards as tab-separated text
with a header line.
"""

import argparse
import datetime
import plistlib
import random
import sys

FIRST_NAMES = [
    "Anna", "Ben", "Clara", "David", "Emma", "Felix", "Greta", "Hugo", "Ines", "Jonas",
    "Katrin", "Lukas", "Marie", "Noah", "Olga", "Paul", "Quentin", "Rosa", "Simon", "Tina",
    "Jürgen", "Søren", "Zoë", "Łukasz", "João", "François", "Ærling", "Håkon", "Ümit", "Renée",
    "Małgorzata", "Grzegorz", "Chloé", "Björn", "Íñigo", "Dagný",
    "太郎", "花子", "健", "美咲", "伟", "芳", "민준", "서연",
    "O'Neil", "Mary-Jane", "Jean \"JJ\"",
]
LAST_NAMES = [
    "Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker", "Hoffmann",
    "Schäfer", "Koch", "Richter", "Klein", "Wolf", "Schröder", "Neumann", "Schwarz", "Zimmermann",
    "Smith", "Johnson", "Brown", "Taylor", "O'Brien", "García", "Martínez", "Núñez", "Dubois",
    "Lefèvre", "Kowalski", "Wiśniewski", "Dąbrowski", "Nowak", "Andersson", "Østergaard",
    "Gonçalves", "Silva", "Ivanov", "Иванов", "Παπαδόπουλος",
    "田中", "鈴木", "佐藤", "王", "李", "김", "이", "Smith & Sons", "van der Berg",
]
CITIES = [
    "Berlin", "Hamburg", "München", "Köln", "Frankfurt am Main", "Düsseldorf", "Zürich", "Wien",
    "Łódź", "Kraków", "Gdańsk", "São Paulo", "Brasília", "Reykjavík", "Malmö", "Århus",
    "Besançon", "Nîmes", "A Coruña", "Bogotá", "İstanbul", "Москва", "Αθήνα",
    "東京", "大阪", "北京", "上海", "서울", "New York", "London", "Paris", "Amsterdam",
    "Rome", "Madrid", "Lisbon", "Oslo", "Stratford-upon-Avon", "Saint-Jean-de-Luz",
]
DOMAINS = ["example.com", "example.org", "example.net", "mail.example", "post.example.de"]
NOTE_WORDS = [
    "called", "back", "tomorrow", "invoice", "sent", "paid", "overdue", "prefers", "e-mail",
    "meeting", "on", "Monday", "at", "the", "office", "new", "address", "follow-up", "order",
    "shipped", "returned", "discount", "10%", "VIP", "customer", "since", "2004", "birthday",
    "card", "Grüße", "Zahlung", "erhalten", "à", "bientôt", "obrigado", "電話", "済み", "확인",
    "R&D", "P&L", "<draft>", "x < y", "a > b", "\"urgent\"", "'quoted'", "Smith & Co.",
    "AT&T", "5 < 7", "&amp;", "]]>",
]

KEYS = [
    # (key, column title, width, format kind)
    ("First name", "First name", 110, 0),
    ("Last name", "Last name", 130, 0),
    ("City", "City", 120, 0),
    ("E-mail", "E-mail", 200, 0),
    ("Phone", "Phone", 120, 0),
    ("Customer number", "Customer no.", 90, 1),
    ("Balance", "Balance", 90, 2),
    ("Birthday", "Birthday", 100, 4),
    ("Date added", "Date added", 150, 6),
    ("Notes", "Notes", 300, 0),
]
# Keys a card may lack; the name and the number are always there.
OPTIONAL_KEYS = ["City", "E-mail", "Phone", "Balance", "Birthday", "Notes"]


def ascii_local_part(first, last, rnd):
    def clean(s):
        out = "".join(c.lower() for c in s if c.isascii() and c.isalnum())
        return out or "user%d" % rnd.randrange(1000, 9999)
    return "%s.%s%s" % (clean(first), clean(last), rnd.choice(["", "", str(rnd.randrange(1, 99))]))


def make_card(rnd, number):
    first = rnd.choice(FIRST_NAMES)
    last = rnd.choice(LAST_NAMES)
    birthday = datetime.datetime(1930, 1, 1) + datetime.timedelta(days=rnd.randrange(0, 365 * 75))
    added = datetime.datetime(2003, 1, 1) + datetime.timedelta(seconds=rnd.randrange(0, 20 * 365 * 86400))
    words = rnd.randrange(0, 25)
    notes = " ".join(rnd.choice(NOTE_WORDS) for _ in range(words))
    if words > 15 and rnd.random() < 0.3:
        notes += "\nSecond line: " + rnd.choice(NOTE_WORDS)
    card = {
        "First name": first,
        "Last name": last,
        "City": rnd.choice(CITIES),
        "E-mail": "%s@%s" % (ascii_local_part(first, last, rnd), rnd.choice(DOMAINS)),
        "Phone": "+%d %d %07d" % (rnd.choice([49, 41, 43, 48, 55, 1, 44, 81]), rnd.randrange(10, 999),
                                  rnd.randrange(0, 10**7)),
        "Customer number": 100000 + number,
        "Balance": round(rnd.uniform(-2500, 50000), 2),
        "Birthday": birthday,
        "Date added": added,
        "Notes": notes,
    }
    # About 15 % of the cards lack one or two of the optional keys.
    if rnd.random() < 0.15:
        for key in rnd.sample(OPTIONAL_KEYS, rnd.choice([1, 2])):
            del card[key]
    return card


def make_cards(n, seed):
    rnd = random.Random(seed)
    return [make_card(rnd, i) for i in range(n)]


def make_document(cards):
    return {
        "Version": 1.2,
        "columns": [{"identifier": k, "title": t, "width": w, "format": f} for k, t, w, f in KEYS],
        "cardsRegister": {"cards": cards},
        "windowFrame": "{{120, 300}, {640, 480}}",
    }


def tsv_field(value):
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(value, float):
        return "%.16g" % value
    # No quoting in tab-separated text: a field cannot hold a tab or a line break.
    return str(value).replace("\t", " ").replace("\r", " ").replace("\n", " ")


def write_tsv(path, cards):
    keys = [k for k, _, _, _ in KEYS]
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\t".join(keys) + "\n")
        for card in cards:
            f.write("\t".join(tsv_field(card[k]) if k in card else "" for k in keys) + "\n")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output", help="register file to write")
    parser.add_argument("--cards", type=int, default=100000, help="number of cards (default 100000)")
    parser.add_argument("--seed", type=int, default=20240601, help="random seed")
    parser.add_argument("--card-list", metavar="PATH", help="also write the serialized card list (XML array)")
    parser.add_argument("--tsv", metavar="PATH", help="also write the cards as tab-separated text")
    args = parser.parse_args(argv)
    if args.cards < 0:
        parser.error("--cards must not be negative")

    cards = make_cards(args.cards, args.seed)
    with open(args.output, "wb") as f:
        plistlib.dump(make_document(cards), f, fmt=plistlib.FMT_XML, sort_keys=False)
    if args.card_list:
        with open(args.card_list, "wb") as f:
            plistlib.dump(cards, f, fmt=plistlib.FMT_XML, sort_keys=False)
    if args.tsv:
        write_tsv(args.tsv, cards)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
