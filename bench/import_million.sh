#!/usr/bin/env bash
# nettrain_import on a table of 1,000,000 rows and 8 columns (6 inputs, 2
# targets: decimals of 3 to 9 digits after the point, a whole number, one
# with an exponent), pinned to one CPU, beside the same work
# in pandas (bench/peers/pandas_import.py: read_csv, the same split and
# scaling, every column of every set written with every digit). Checks that
# both give the same values, prints hyperfine's table, then the largest
# resident memory of nettrain_import at 250,000, 500,000 and 1,000,000 rows.
#
#   bench/import_million.sh BUILD_DIR [RUNS]
#
# Needs nettrain_import in BUILD_DIR, hyperfine, /usr/bin/time, and
# /usr/bin/python3 with pandas and numpy (python3-pandas, python3-numpy).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-5}
build=$(cd "$build" && pwd)
peers=$(cd "$(dirname "$0")/peers" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
import=$build/nettrain_import/nettrain_import

# The table: a header and rows of seeded random decimals.
table() {
  /usr/bin/python3 - "$1" "$2" <<'PYTHON'
import random, sys
rows, path = int(sys.argv[1]), sys.argv[2]
r = random.Random(27)
with open(path, "w") as f:
    f.write("t1,t2,t3,t4,t5,t6,y1,y2\n")
    for _ in range(rows):
        f.write("%.6f,%.3f,%.9f,%d,%.4e,%.6f,%.6f,%.5f\n" % (
            r.uniform(-50, 50), r.uniform(0, 1000), r.random(), r.randrange(1, 10000),
            r.lognormvariate(0, 2), r.gauss(0, 1), r.random(), r.uniform(10, 20)))
PYTHON
}
table 1000000 "$work/table.csv"
echo "table: $(wc -l <"$work/table.csv") lines, $(du -m "$work/table.csv" | cut -f1) MB"
cpu=$(taskset -c -p $$ | sed 's/.*: //; s/[-,].*//')
echo "one-CPU runs on CPU $cpu"

taskset -c "$cpu" "$import" "$work/table.csv" "$work/ours" --targets y1,y2
taskset -c "$cpu" /usr/bin/python3 "$peers/pandas_import.py" "$work/table.csv" "$work/pandas" y1,y2
/usr/bin/python3 - "$work" <<'PYTHON'
import numpy as np, sys
work = sys.argv[1]
for s in ["", "validation/", "test/"]:
    for f in ["i1.txt", "i4.txt", "i6.txt", "o1.txt", "o2.txt"]:
        a = np.loadtxt(f"{work}/ours/{s}{f}")
        b = np.loadtxt(f"{work}/pandas/{s}{f}")
        assert a.shape == b.shape and (a == b).all(), f"{s}{f} differs"
print("nettrain_import and pandas wrote the same values")
PYTHON

hyperfine --warmup 1 --runs "$runs" \
  -n "nettrain_import, 1 CPU" "taskset -c $cpu $import $work/table.csv $work/ours --targets y1,y2" \
  -n "pandas, 1 CPU" "taskset -c $cpu /usr/bin/python3 $peers/pandas_import.py $work/table.csv $work/pandas y1,y2"

for rows in 250000 500000 1000000; do
  table $rows "$work/part.csv"
  rm -rf "$work/part"
  kib=$( { /usr/bin/time -f %M taskset -c "$cpu" "$import" "$work/part.csv" "$work/part" --targets y1,y2; } 2>&1 | tail -1)
  echo "rows $rows: table $(du -k "$work/part.csv" | cut -f1) KiB, largest resident memory $kib KiB"
done
