#!/usr/bin/env python3
"""Random tables through the table reader and Python's csv module.

usage: table_differential.py DUMP_PROGRAM [TABLES] [SEED]

Makes TABLES (default 20000) random tables from the bytes that matter to
the syntax (the three delimiters, quotes, CR, LF, a letter, a digit, a
blank), hands them to DUMP_PROGRAM (fuzz/delimited_table_dump.cpp) in one
run, and reads each with csv.reader(strict=True) and the delimiter rule of
the header line. Every table must give the same records, or be refused by
both. Exits 1 with the first table that differs, shown as Python bytes.
"""
import csv
import io
import random
import subprocess
import sys

ALPHABET = [",", ";", "\t", '"', '"', "\r", "\n", "\r\n", "a", "1", " ", "\xe9"]


def delimiter_of(text):
    # The header line's delimiter: the one of the three most often outside
    # quotes, where a quote opens a quoted field only at a field's start.
    at = 0
    while at < len(text) and text[at] in "\r\n":
        at += 1
    counts = {",": 0, ";": 0, "\t": 0}
    quoted, start = False, True
    while at < len(text) and (quoted or text[at] not in "\r\n"):
        c = text[at]
        if quoted:
            if c == '"' and text[at + 1:at + 2] == '"':
                at += 1
            elif c == '"':
                quoted = False
        elif c == '"' and start:
            quoted, start = True, False
        else:
            if c in counts:
                counts[c] += 1
            start = c in counts
        at += 1
    most = max(counts.values())
    if most == 0:
        return ","
    if list(counts.values()).count(most) > 1:
        return None
    return max(counts, key=lambda d: counts[d])


def python_read(text):
    delimiter = delimiter_of(text)
    if delimiter is None:
        return None
    try:
        rows = [r for r in csv.reader(io.StringIO(text, newline=""), delimiter=delimiter, strict=True) if r != []]
    except csv.Error:
        return None
    if not rows:
        return None
    return delimiter, rows


def main():
    program = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    generator = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    tables = []
    for _ in range(count):
        size = generator.randint(0, 24)
        tables.append("".join(generator.choice(ALPHABET) for _ in range(size)))
    given = b"".join(b"%d\n" % len(t.encode()) + t.encode() for t in tables)
    dumped = subprocess.run([program], input=given, stdout=subprocess.PIPE, check=True).stdout.decode()
    answers = dumped.split(".\n")
    refused = 0
    for text, answer in zip(tables, answers):
        lines = answer.split("\n")[:-1]
        if lines == ["E"]:
            got = None
        else:
            delimiter = chr(int(lines[0][1:]))
            rows = [[bytes.fromhex(f).decode() for f in line.split("\t")] for line in lines[1:]]
            got = (delimiter, rows)
        expected = python_read(text)
        refused += expected is None
        if got != expected:
            print(f"table {text.encode()!r}: the reader gives {got!r}, Python's csv {expected!r}")
            sys.exit(1)
    if len(answers) != count + 1:
        print(f"{len(answers) - 1} answers to {count} tables")
        sys.exit(1)
    print(f"{count} tables: the same records, {refused} of them refused by both")


main()
