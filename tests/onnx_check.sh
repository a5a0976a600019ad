#!/usr/bin/env bash
# The ONNX export end to end: trains on the bundled sample, exports the
# network, checks the model with ONNX's own checker (python3-onnx) and runs
# it in ONNX Runtime (onnxruntime-node, installed with
# `npm install --ignore-scripts onnxruntime-node` into RUNTIME_DIR), whose
# outputs must agree with nettrain_predict --digits 17 to 1e-12 relative;
# then the model of a network with a table's scaling, against
# nettrain_predict's predicted table.
# Without python3-onnx or the runtime that part is skipped (status 77),
# unless NETTRAIN_REQUIRE_ONNX_CHECKS is set, as in CI.
# usage: onnx_check.sh NETTRAIN NETTRAIN_PREDICT SAMPLE_DIR RUNTIME_DIR
set -euo pipefail
nettrain=$1 predict=$2 sample=$3 runtime=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$sample"/*.txt "$work/"
printf '%s\n' "$work" | "$nettrain" >/dev/null
"$predict" --digits 17 "$work/network.json" "$work"
"$predict" --onnx "$work/model.onnx" "$work/network.json"

skipped=0
missing() {
  if [ -n "${NETTRAIN_REQUIRE_ONNX_CHECKS:-}" ]; then
    echo "onnx_check: $1" >&2
    exit 1
  fi
  echo "onnx_check: skipped: $1"
  skipped=1
}
# Debian's python3-onnx belongs to the system's Python, which need not be
# the first python3 on the PATH.
python=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import onnx' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [ -n "$python" ]; then
  "$python" - "$work/model.onnx" <<'PY'
import sys
import onnx
model = onnx.load(sys.argv[1])
onnx.checker.check_model(model, full_check=True)
print("onnx.checker: the model is valid (onnx", onnx.__version__ + ")")
PY
else
  missing "no Python with the onnx module for ONNX's checker (Debian: apt-get install python3-onnx)"
fi
fill="mkdir -p '$runtime' && cd '$runtime' && npm install --ignore-scripts onnxruntime-node"
if ! command -v node >/dev/null; then
  missing "no node on the PATH to run ONNX Runtime with (install Node.js with npm, then: $fill)"
elif [ ! -d "$runtime/node_modules/onnxruntime-node" ]; then
  missing "ONNX Runtime is looked for in $runtime/node_modules/onnxruntime-node, which is not there; fill it with: $fill"
else
  node "$(dirname "$0")/onnx_runtime_check.js" "$runtime" "$work/model.onnx" "$work"
fi

# The same network as if trained on an imported table: the model takes the
# table's inputs in their units and gives the targets in theirs, as
# nettrain_predict's table does, within 1e-12 of each target's range.
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
with open(f"{work}/network.json") as f:
    network = json.load(f)
ranges = {"temp": (-5.0, 35.0), "light": (0.0, 1000.0), "water": (0.25, 0.75), "yield": (1.0, 8.0), "height": (0.0, 3.0)}
columns = [{"name": n, "role": r, "file": f, "min": ranges[n][0], "max": ranges[n][1]}
           for n, r, f in [("temp", "input", "i1.txt"), ("light", "input", "i2.txt"), ("water", "input", "i3.txt"),
                           ("yield", "target", "o1.txt"), ("height", "target", "o2.txt")]]
network["table"] = {"source": "plants.csv", "rule": "min and max of the training rows; input (x - min) / (max - min); "
                    "target 0.1 + 0.8 * ((t - min) / (max - min))", "columns": columns}
with open(f"{work}/table-network.json", "w") as f:
    json.dump(network, f)
inputs = [open(f"{work}/i{i}.txt").read().split() for i in (1, 2, 3)]
with open(f"{work}/plants.csv", "w") as f:
    f.write("id,water,light,temp\n")
    for r in range(len(inputs[0])):
        x = [ranges[n][0] + float(inputs[i][r]) * (ranges[n][1] - ranges[n][0]) for i, n in enumerate(("temp", "light", "water"))]
        f.write(f"{r},{x[2]!r},{x[1]!r},{x[0]!r}\n")
PY
"$predict" "$work/table-network.json" "$work/plants.csv"
"$predict" --onnx "$work/table-model.onnx" "$work/table-network.json"
if [ -n "$python" ]; then
  "$python" - "$work/table-model.onnx" <<'PY'
import json
import sys
import onnx
model = onnx.load(sys.argv[1])
onnx.checker.check_model(model, full_check=True)
metadata = {entry.key: entry.value for entry in model.metadata_props}
assert json.loads(metadata["inputs"]) == ["temp", "light", "water"], metadata
assert json.loads(metadata["targets"]) == ["yield", "height"], metadata
print("onnx.checker: the table's model is valid and names its columns")
PY
fi
if command -v node >/dev/null && [ -d "$runtime/node_modules/onnxruntime-node" ]; then
  node "$(dirname "$0")/onnx_runtime_check.js" "$runtime" "$work/table-model.onnx" "$work/plants-predicted.csv" temp,light,water/yield,height 7,3
fi
[ $skipped -eq 0 ] || exit 77
