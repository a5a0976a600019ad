# Prints the bits of every number in a network file as Python's json module
# reads it: one unsigned 64-bit integer per double, in the file's order of
# the parameters, then the best parameters, then the training record.
import json
import struct
import sys


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def flatten(value):
    if isinstance(value, list):
        for item in value:
            yield from flatten(item)
    else:
        yield value


with open(sys.argv[1], encoding="utf-8") as f:
    network = json.load(f)
for block in (network["parameters"], network["best"]["parameters"]):
    for name in ("w1", "b1", "w2", "b2"):
        for x in flatten(block[name]):
            print(bits(x))
for x in flatten(network["record"]["rmse"]):
    print(bits(x))
