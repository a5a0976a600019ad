#!/usr/bin/env python3
"""The work of nettrain_import in pandas, for bench/import_million.sh.

usage: pandas_import.py TABLE DIR TARGET[,TARGET...] [SEED]

read_csv, the same split (SplitMix64 and Fisher-Yates from the last row
down; the numbers drawn with numpy, the swaps in order), the same min/max
scaling from the training rows in the same order of operations, and every
column of every set written with every digit a double needs (%.17g).
"""
import os
import sys

import numpy as np
import pandas as pd

GAMMA = np.uint64(0x9E3779B97F4A7C15)


def splitmix64(seed, count):
    # The k-th output of SplitMix64 depends on seed + (k + 1) * gamma alone.
    with np.errstate(over="ignore"):
        z = np.uint64(seed) + GAMMA * np.arange(1, count + 1, dtype=np.uint64)
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        return z ^ (z >> np.uint64(31))


def main():
    table, directory, targets = sys.argv[1], sys.argv[2], sys.argv[3].split(",")
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    frame = pd.read_csv(table, float_precision="round_trip")
    inputs = [c for c in frame.columns if c not in targets]
    n = len(frame)
    order = np.arange(n, dtype=np.int64)
    draws = splitmix64(seed, max(n - 1, 0))
    js = (draws % np.arange(n, 1, -1, dtype=np.uint64)).astype(np.int64).tolist()
    o = order.tolist()
    for k, i in enumerate(range(n - 1, 0, -1)):
        j = js[k]
        o[i], o[j] = o[j], o[i]
    order = np.array(o, dtype=np.int64)
    n_test = int(np.floor(0.15 * n + 0.5))
    n_validation = int(np.floor(0.15 * n + 0.5))
    sets = {
        "test": np.sort(order[:n_test]),
        "validation": np.sort(order[n_test:n_test + n_validation]),
        "": np.sort(order[n_test + n_validation:]),
    }
    values = {c: frame[c].to_numpy(dtype=np.float64) for c in inputs + targets}
    training = sets[""]
    for name, rows in sets.items():
        where = os.path.join(directory, name)
        os.makedirs(where, exist_ok=True)
        for k, column in enumerate(inputs + targets):
            x = values[column]
            lo, hi = x[training].min(), x[training].max()
            if column in targets:
                scaled = 0.1 + 0.8 * ((x[rows] - lo) / (hi - lo))
                file = f"o{targets.index(column) + 1}.txt"
            else:
                scaled = (x[rows] - lo) / (hi - lo)
                file = f"i{k + 1}.txt"
            pd.Series(scaled).to_csv(os.path.join(where, file), header=False, index=False, float_format="%.17g")


main()
