#!/usr/bin/env bash
# The ONNX export end to end: trains on the bundled sample, exports the
# network, checks the model with ONNX's own checker (python3-onnx) and runs
# it in ONNX Runtime (onnxruntime-node, installed with
# `npm install --ignore-scripts onnxruntime-node` into RUNTIME_DIR), whose
# outputs must agree with nettrain_predict --digits 17 to 1e-12 relative.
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
[ $skipped -eq 0 ] || exit 77
