#!/usr/bin/env python3
"""An independent import of a table, to check nettrain_import's output by.

usage: import_oracle.py TABLE DIR TARGETS INPUTS IGNORE DROP VALIDATION TEST SEED

TARGETS, INPUTS and IGNORE are comma-separated names ("" for none), DROP is
0 or 1. The table is read with Python's csv module, every number with
float() (correctly rounded, as the column files are read), the split is
dealt with Python's integers and the scaling done in Python's doubles in the
same order. Exits 0 when every column file in DIR, DIR/validation and
DIR/test holds the same doubles and every table.json the same records,
columns and scaling; 1 with the first difference otherwise.
"""
import csv
import io
import json
import math
import os
import struct
import sys

MASK = (1 << 64) - 1


def splitmix64(seed):
    state = seed
    while True:
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        yield z ^ (z >> 31)


def c_round(x):
    # C's round(): half away from zero (Python's round() halves to even).
    whole = math.floor(x)
    return int(whole) + (1 if x - whole >= 0.5 else 0)


def cell_value(cell, delimiter):
    text = cell.strip(" ")
    if text == "":
        return None
    if delimiter == ";" and text.count(",") == 1 and "." not in text:
        text = text.replace(",", ".")
    return float(text)


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def main():
    table, directory, targets, inputs, ignore, drop, validation, test, seed = sys.argv[1:10]
    split = lambda s: [n for n in s.split(",")] if s else []
    targets, inputs, ignore = split(targets), split(inputs), split(ignore)
    drop = drop == "1"
    validation, test, seed = float(validation), float(test), int(seed)

    with open(table, "rb") as f:
        raw = f.read()
    if raw.startswith(b"\xef\xbb\xbf"):
        raw = raw[3:]
    text = raw.decode("utf-8")
    first = io.StringIO(text, newline="")
    header_line = next(l for l in first if l.strip("\r\n") != "")
    counts = {d: header_line.count(d) for d in ",;\t"}
    delimiter = max(counts, key=lambda d: counts[d]) if max(counts.values()) > 0 else ","
    rows = [r for r in csv.reader(io.StringIO(text, newline=""), delimiter=delimiter, strict=True) if r != []]
    header, records = rows[0], rows[1:]
    if not inputs:
        inputs = [n for n in header if n not in targets and n not in ignore]
    chosen = [header.index(n) for n in inputs + targets]

    kept_values, kept_records = [], []
    for number, record in enumerate(records):
        assert len(record) == len(header), "a row of another width"
        values = [cell_value(record[c], delimiter) for c in chosen]
        if None in values:
            assert drop, "an empty cell without --drop-incomplete"
            continue
        kept_values.append(values)
        kept_records.append(number)

    n = len(kept_values)
    order = list(range(n))
    random = splitmix64(seed)
    for i in range(n - 1, 0, -1):
        j = next(random) % (i + 1)
        order[i], order[j] = order[j], order[i]
    n_test = c_round(test * float(n))
    n_validation = c_round(validation * float(n))
    sets = {
        "test": sorted(order[:n_test]),
        "validation": sorted(order[n_test:n_test + n_validation]),
        "training": sorted(order[n_test + n_validation:]),
    }
    columns = []
    for u, name in enumerate(inputs + targets):
        training = [kept_values[r][u] for r in sets["training"]]
        columns.append((name, u < len(inputs), min(training), max(training)))

    def fail(message):
        print(message)
        sys.exit(1)

    for name, positions in sets.items():
        where = directory if name == "training" else os.path.join(directory, name)
        if not positions:
            if os.path.exists(os.path.join(where, "table.json")):
                fail(f"{where}: a set of no rows has a table.json")
            continue
        with open(os.path.join(where, "table.json"), encoding="utf-8") as f:
            written = json.load(f)
        if written["set"] != name or written["set_records"] != [kept_records[r] for r in positions]:
            fail(f"{where}/table.json: other records or set than {name}")
        if written["records"] != len(records) or written["kept"] != n or written["seed"] != seed:
            fail(f"{where}/table.json: other counts or seed")
        inputs_seen = targets_seen = 0
        for u, (column, written_column) in enumerate(zip(columns, written["columns"])):
            cname, is_input, lo, hi = column
            if is_input:
                inputs_seen += 1
                file = f"i{inputs_seen}.txt"
            else:
                targets_seen += 1
                file = f"o{targets_seen}.txt"
            if (written_column["name"], written_column["file"], bits(written_column["min"]),
                    bits(written_column["max"])) != (cname, file, bits(lo), bits(hi)):
                fail(f"{where}/table.json: column {u} is {written_column}, not {column}")
            with open(os.path.join(where, file)) as f:
                got = [float(line) for line in f.read().split()]
            expected = []
            for r in positions:
                x = kept_values[r][u]
                if is_input:
                    expected.append((x - lo) / (hi - lo))
                else:
                    expected.append(0.1 + 0.8 * ((x - lo) / (hi - lo)))
            if len(got) != len(expected):
                fail(f"{where}/{file}: {len(got)} values, not {len(expected)}")
            for k, (g, e) in enumerate(zip(got, expected)):
                if bits(g) != bits(e):
                    fail(f"{where}/{file}: line {k + 1} is {g!r}, not {e!r}")
        if len(written["columns"]) != len(columns):
            fail(f"{where}/table.json: {len(written['columns'])} columns, not {len(columns)}")
    print(f"{n} rows: {len(sets['training'])} training, {len(sets['validation'])} validation, {len(sets['test'])} test")


main()
