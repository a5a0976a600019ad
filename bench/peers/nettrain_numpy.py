#!/usr/bin/python3
"""nettrain's 100 training iterations in numpy, a peer for bench/whole_run.sh.

    /usr/bin/python3 bench/peers/nettrain_numpy.py DIRECTORY

Reads the five column files of DIRECTORY and trains the same 3-50-2 network
from the same starting values with the same constants and max-normalised
update as nettrain. Its products and exp are numpy's, so the outputs agree
with nettrain's to a few digits, not bit for bit. Prints the last progress
line and writes nothing.
"""
import sys
from pathlib import Path

import numpy as np

N, I, H, O = 11383, 3, 50, 2
ITERATIONS, MU = 100, 0.5
ERROR_SCALE, WEIGHT_STEP_DIVISOR, BIAS_STEP_DIVISOR = -10.0, 100.0, 50.0


def columns(directory, names):
    return np.column_stack([np.loadtxt(directory / name, max_rows=N) for name in names])


def sigmoid(x):
    return 1.0 / (np.exp(-x) + 1.0)


directory = Path(sys.argv[1])
x = columns(directory, ["i1.txt", "i2.txt", "i3.txt"])
y = columns(directory, ["o1.txt", "o2.txt"])
w1, w2 = 0.2 * np.eye(I, H), 0.2 * np.eye(H, O)
b1, b2 = np.zeros(H), np.zeros(O)

for _ in range(ITERATIONS):
    a1 = sigmoid(b1 + x @ w1)
    a2 = sigmoid(b2 + a1 @ w2)
    delta2 = ((1 - a2) * a2) * (ERROR_SCALE * (y - a2))
    delta1 = ((1 - a1) * a1) * (delta2 @ w2.T)
    gradients = [a1.T @ delta2, delta1.sum(axis=0), x.T @ delta1, delta2.sum(axis=0)]
    divisors = [WEIGHT_STEP_DIVISOR, BIAS_STEP_DIVISOR, WEIGHT_STEP_DIVISOR, BIAS_STEP_DIVISOR]
    for p, g, d in zip([w2, b1, w1, b2], gradients, divisors):
        p -= MU * g / np.abs(g).max() / d

print(f"   {a2[0, 0]:f}       {a2[1, 0]:f}        {a2[2, 0]:f}")
