// Runs an ONNX model exported by nettrain_predict in ONNX Runtime (the npm
// package onnxruntime-node) on the input columns of a directory, and
// compares each output with nettrain_predict's full-precision predictions:
// node onnx_runtime_check.js RUNTIME_DIR MODEL DIR. Fails when any output
// differs from its prediction by more than 1e-12 relative.
'use strict';
const fs = require('fs');
const path = require('path');

const [runtimeDir, model, dir] = process.argv.slice(2);
const ort = require(path.join(runtimeDir, 'node_modules', 'onnxruntime-node'));

function column(name) {
  return fs.readFileSync(path.join(dir, name), 'utf8').trim().split(/\s+/).map(Number);
}

async function main() {
  const inputs = [column('i1.txt'), column('i2.txt'), column('i3.txt')];
  const rows = inputs[0].length;
  const data = new Float64Array(rows * 3);
  for (let r = 0; r < rows; ++r) for (let i = 0; i < 3; ++i) data[r * 3 + i] = inputs[i][r];
  const session = await ort.InferenceSession.create(model);
  const result = await session.run({ input: new ort.Tensor('float64', data, [rows, 3]) });
  const output = result.output;
  if (output.type !== 'float64' || output.dims[0] !== rows || output.dims[1] !== 2)
    throw new Error(`output of type ${output.type} and shape [${output.dims}]`);
  let worst = 0;
  for (let o = 0; o < 2; ++o) {
    const expected = column(`prediction${o + 1}.txt`);
    if (expected.length !== rows) throw new Error(`prediction${o + 1}.txt holds ${expected.length} values`);
    for (let r = 0; r < rows; ++r) {
      const got = output.data[r * 2 + o];
      const relative = Math.abs(got - expected[r]) / Math.abs(expected[r]);
      if (!(relative <= 1e-12)) throw new Error(`sample ${r} output ${o + 1}: ${got}, not ${expected[r]}`);
      worst = Math.max(worst, relative);
    }
  }
  console.log(`ONNX Runtime ${ort.env.versions ? JSON.stringify(ort.env.versions) : ''}: ${rows} samples, ` +
              `largest relative difference ${worst}`);
}

main().catch((failure) => {
  console.error(`onnx_runtime_check: ${failure.message}`);
  process.exit(1);
});
