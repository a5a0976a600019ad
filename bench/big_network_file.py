#!/usr/bin/env python3
"""Writes a valid network file of about 100 MB, for the reader's memory.

usage: bench/big_network_file.py NETWORK OUT [HIDDEN]

Takes NETWORK (a network file as the trainers write it, for its settings)
and writes OUT: the same file with the shape 1 x HIDDEN x 1 (6,250,000 by
default), every parameter of both blocks 0, and a record of one output.
Read it with, for example,

    /usr/bin/time -v build/nettrain_report/nettrain_report --curve OUT --svg /tmp/curve.svg
"""
import json
import sys


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip().splitlines()[2])
    hidden = int(sys.argv[3]) if len(sys.argv) == 4 else 6250000
    network = json.load(open(sys.argv[1]))
    samples = network["trained_by"]["samples"]
    network["shape"] = {"inputs": 1, "hidden": hidden, "outputs": 1}
    network["trained_by"]["columnValues"] = {"i1.txt": samples, "o1.txt": samples}
    network["record"] = {"rmse": [[0.5]] * network["trained_by"]["iteration"]}
    # The blocks are written as text: json.dumps of lists this long would
    # take several times the memory of the file.
    row = "[" + ",".join(["0"] * hidden) + "]"
    block = '{"w1": [%s], "b1": %s, "w2": [%s], "b2": [0]}' % (row, row, ",".join(["[0]"] * hidden))
    network["parameters"] = network["best"]["parameters"] = "BLOCK"
    with open(sys.argv[2], "w") as out:
        out.write(json.dumps(network).replace('"BLOCK"', block))


if __name__ == "__main__":
    main()
