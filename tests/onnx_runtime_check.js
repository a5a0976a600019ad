// Runs an ONNX model exported by nettrain_predict in ONNX Runtime (the npm
// package onnxruntime-node) on the input columns of a directory, and
// compares each output with nettrain_predict's full-precision predictions:
// node onnx_runtime_check.js RUNTIME_DIR MODEL DIR. Fails when any output
// differs from its prediction by more than 1e-12 relative. Given a predicted
// table instead of DIR: RUNTIME_DIR MODEL TABLE INPUTS/TARGETS RANGES.
'use strict';
const fs = require('fs');
const path = require('path');

const [runtimeDir, model, dir] = process.argv.slice(2);
const ort = require(path.join(runtimeDir, 'node_modules', 'onnxruntime-node'));

function column(name) {
  return fs.readFileSync(path.join(dir, name), 'utf8').trim().split(/\s+/).map(Number);
}

// A table that nettrain_predict wrote: the model's input columns in the
// table's units, against the "predicted NAME" columns, each within 1e-12 of
// its target's range. columns: "temp,light,water/yield,height", ranges: "7,3".
async function checkTable(session, table, columns, ranges) {
  const lines = fs.readFileSync(table, 'utf8').trim().split('\n').map((line) => line.split(','));
  const header = lines[0];
  const rows = lines.length - 1;
  const [names, targets] = columns.split('/').map((list) => list.split(','));
  const data = new Float64Array(rows * names.length);
  names.forEach((name, i) => {
    const c = header.indexOf(name);
    if (c < 0) throw new Error(`the table has no column ${name}`);
    for (let r = 0; r < rows; ++r) data[r * names.length + i] = Number(lines[r + 1][c]);
  });
  const result = await session.run({ input: new ort.Tensor('float64', data, [rows, names.length]) });
  const spans = ranges.split(',').map(Number);
  let worst = 0;
  targets.forEach((name, o) => {
    const c = header.indexOf(`predicted ${name}`);
    if (c < 0) throw new Error(`the table has no column predicted ${name}`);
    for (let r = 0; r < rows; ++r) {
      const got = result.output.data[r * targets.length + o], expected = Number(lines[r + 1][c]);
      const difference = Math.abs(got - expected) / spans[o];
      if (!(difference <= 1e-12)) throw new Error(`row ${r} ${name}: ${got}, not ${expected}`);
      worst = Math.max(worst, difference);
    }
  });
  console.log(`ONNX Runtime on a table: ${rows} rows, largest difference ${worst} of a target's range`);
}

async function main() {
  if (dir.endsWith('.csv'))
    return checkTable(await ort.InferenceSession.create(model), dir, process.argv[5], process.argv[6]);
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
