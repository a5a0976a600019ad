#!/usr/bin/env bash
# nettrain_predict on 1,000,000 rows, reading and writing included: pinned to
# one CPU, on all the CPUs of this script's affinity list, and the same work
# in numpy (bench/peers/numpy_predict.py) for comparison. The network is the
# one nettrain trains on the sample; the inputs are the sample's, repeated
# until there are a million rows. Checks that one CPU and all give the same
# bytes, then prints hyperfine's table.
#
#   bench/predict_million.sh BUILD_DIR [RUNS]
#
# Needs a built nettrain and nettrain_predict in BUILD_DIR, hyperfine, and
# /usr/bin/python3 with numpy (Debian's python3-numpy).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-9}
build=$(cd "$build" && pwd)
peers=$(cd "$(dirname "$0")/peers" && pwd)
sample=$(cd "$(dirname "$0")/../data/sample" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/train" "$work/data" "$work/one" "$work/all" "$work/numpy"
cp "$sample"/*.txt "$work/train/"
printf '%s\n' "$work/train" | "$build/nettrain/nettrain" >/dev/null
rows=1000000
for column in i1 i2 i3; do
  awk -v rows=$rows '{ line[NR] = $0 } END { for (r = 0; r < rows; ++r) print line[r % NR + 1] }' \
    "$sample/$column.txt" >"$work/data/$column.txt"
done
first=$(taskset -p $$ | sed 's/.*: //')
first_cpu=$(taskset -c -p $$ | sed 's/.*: //; s/[-,].*//')
echo "CPUs: $(nproc) in this script's affinity mask ($first); one-CPU runs on CPU $first_cpu"

predict=$build/nettrain_predict/nettrain_predict
network=$work/train/network.json
taskset -c "$first_cpu" "$predict" --output "$work/one" "$network" "$work/data"
"$predict" --output "$work/all" "$network" "$work/data"
cmp "$work/one/prediction1.txt" "$work/all/prediction1.txt"
cmp "$work/one/prediction2.txt" "$work/all/prediction2.txt"
echo "one CPU and all CPUs wrote the same bytes ($(wc -l <"$work/one/prediction1.txt") lines per file)"

hyperfine --warmup 1 --runs "$runs" \
  -n "nettrain_predict, 1 CPU" "taskset -c $first_cpu $predict --output $work/one $network $work/data" \
  -n "nettrain_predict, $(nproc) CPUs" "$predict --output $work/all $network $work/data" \
  -n "numpy, 1 CPU" "taskset -c $first_cpu /usr/bin/python3 $peers/numpy_predict.py $network $work/data $work/numpy"
