#!/usr/bin/python3
"""nettrain's 100 training iterations in PyTorch, a peer for bench/whole_run.sh.

    /usr/bin/python3 bench/peers/nettrain_torch.py DIRECTORY

Reads the five column files of DIRECTORY and trains the same 3-50-2 network
from the same starting values with the same constants and max-normalised
update as nettrain, in float64 on every CPU the process may use, with the
gradients from autograd. Its products and exp are PyTorch's, so the outputs
agree with nettrain's to a few digits, not bit for bit. Prints the last
progress line and writes nothing.
"""
import os
import sys
from pathlib import Path

import numpy as np
import torch

N, I, H, O = 11383, 3, 50, 2
ITERATIONS, MU = 100, 0.5
ERROR_SCALE, WEIGHT_STEP_DIVISOR, BIAS_STEP_DIVISOR = -10.0, 100.0, 50.0

torch.set_num_threads(len(os.sched_getaffinity(0)))
torch.set_default_dtype(torch.float64)


def columns(directory, names):
    return torch.from_numpy(np.column_stack([np.loadtxt(directory / name, max_rows=N) for name in names]))


directory = Path(sys.argv[1])
x = columns(directory, ["i1.txt", "i2.txt", "i3.txt"])
y = columns(directory, ["o1.txt", "o2.txt"])
w1 = (0.2 * torch.eye(I, H)).requires_grad_()
w2 = (0.2 * torch.eye(H, O)).requires_grad_()
b1 = torch.zeros(H, requires_grad=True)
b2 = torch.zeros(O, requires_grad=True)

for _ in range(ITERATIONS):
    a1 = torch.sigmoid(b1 + x @ w1)
    a2 = torch.sigmoid(b2 + a1 @ w2)
    # Its gradient with respect to the output pre-activation is nettrain's
    # output error ((1 - a2) * a2) * (ERROR_SCALE * (y - a2)), so autograd
    # gives nettrain's four gradients.
    loss = (-ERROR_SCALE / 2) * ((y - a2) ** 2).sum()
    parameters = [w2, b1, w1, b2]
    gradients = torch.autograd.grad(loss, parameters)
    divisors = [WEIGHT_STEP_DIVISOR, BIAS_STEP_DIVISOR, WEIGHT_STEP_DIVISOR, BIAS_STEP_DIVISOR]
    with torch.no_grad():
        for p, g, d in zip(parameters, gradients, divisors):
            p -= MU * g / g.abs().max() / d

print(f"   {a2[0, 0]:f}       {a2[1, 0]:f}        {a2[2, 0]:f}")
