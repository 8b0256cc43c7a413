#!/usr/bin/env python3
"""Writes examples/contacts.register, the small register the README opens: a few dozen
contacts, columns of several format kinds and a synchronization key."""
import datetime as dt
import plistlib
import random
import sys
import unicodedata
from pathlib import Path

rng = random.Random(7)
first = ["Anna", "Jonas", "Léa", "Mateo", "Sofia", "Lukas", "Emma", "Noah", "Zoë", "Björn",
         "Aiko", "Chen", "Olga", "Pedro", "Fatima", "Liam", "Ingrid", "Tomás", "Mia", "Oskar"]
last = ["Smith", "Müller", "García", "Nowak", "Rossi", "Johansson", "Dubois", "Tanaka",
        "Kowalski", "Schmidt", "Silva", "O'Brien", "Novák", "Jensen", "Fischer"]
cities = ["Berlin", "München", "Łódź", "São Paulo", "Zürich", "Paris", "Oslo", "Kraków",
          "Wien", "Lisboa", "Göteborg", "Tokyo"]

def ascii_mail(f, l):
    plain = unicodedata.normalize("NFKD", f"{f}.{l}".lower()).encode("ascii", "ignore").decode()
    return plain.replace("'", "") + "@example.org"

cards = []
for i in range(36):
    f, l = rng.choice(first), rng.choice(last)
    card = {
        "Customer": 1000 + i,
        "First name": f,
        "Last name": l,
        "City": rng.choice(cities),
        "E-mail": ascii_mail(f, l),
        "Phone": f"+49 30 {rng.randint(1000000, 9999999)}",
        "Balance": round(rng.uniform(-500, 5000), 2),
        "Orders": rng.randint(0, 40),
        "Birthday": dt.datetime(rng.randint(1950, 2004), rng.randint(1, 12), rng.randint(1, 28), 12, 0, 0),
        "Date added": dt.datetime(2026, rng.randint(1, 11), rng.randint(1, 28),
                                  rng.randint(8, 18), rng.randint(0, 59), 0),
    }
    if i % 7 == 3:
        card["Notes"] = "Prefers e-mail & calls after 5 <pm>"
    if i % 11 == 5:
        del card["Phone"]
    cards.append(card)

def column(identifier, width, fmt, title=None):
    return {"identifier": identifier, "title": title or identifier, "width": width, "format": fmt}

document = {
    "Version": 1.2,
    "columns": [
        column("Customer", 70, 1, "No."),
        column("Last name", 110, 0),
        column("First name", 90, 0),
        column("City", 90, 0),
        column("E-mail", 200, 0),
        column("Balance", 90, 3),
        column("Orders", 60, 1),
        column("Birthday", 90, 6),
        column("Date added", 140, 8),
    ],
    "cardsRegister": {"cards": cards},
    "windowFrame": "{{120, 300}, {900, 520}}",
    "syncKey": "Customer",
    "mainSortingKey": ["Last name", True],
}

out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("contacts.register")
out.write_bytes(plistlib.dumps(document, fmt=plistlib.FMT_XML, sort_keys=False))
