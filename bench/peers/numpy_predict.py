# The work of nettrain_predict in numpy: the input columns read with
# loadtxt, the forward pass of the network file's last parameters, one
# prediction file per output written with savetxt in "%f".
#   python3 numpy_predict.py NETWORK DIR OUTPUT_DIR
import json
import sys

import numpy as np

network_path, directory, output = sys.argv[1:4]
with open(network_path, encoding="utf-8") as f:
    network = json.load(f)
p = network["parameters"]
w1, b1, w2, b2 = (np.array(p[name], dtype=np.float64) for name in ("w1", "b1", "w2", "b2"))
inputs = network["shape"]["inputs"]
x = np.column_stack([np.loadtxt(f"{directory}/i{i + 1}.txt") for i in range(inputs)])
a1 = 1.0 / (1.0 + np.exp(-(b1 + x @ w1)))
a2 = 1.0 / (1.0 + np.exp(-(b2 + a1 @ w2)))
for o in range(a2.shape[1]):
    np.savetxt(f"{output}/prediction{o + 1}.txt", a2[:, o], fmt="%f")
