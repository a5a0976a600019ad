#!/usr/bin/env bash
# How one training iteration grows with the data: nettrain built with
# NETTRAIN_SAMPLES=auto, on the sample repeated to 11383, 100,000 and
# 1,000,000 rows, on one CPU and on CPUs 0-7. One iteration's time is the
# difference of runs with 1 and with 101 iterations (the fastest of RUNS
# each) divided by 100; the peak resident memory is that of the run with 1
# iteration (GNU time's %M).
#
#   bench/scaling.sh [RUNS]
#
# Configures and builds its two nettrain programs under a temporary
# directory; needs /usr/bin/time and taskset.
set -euo pipefail

runs=${1:-3}
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for iterations in 1 101; do
  cmake -S "$source" -B "$work/build-$iterations" -DCMAKE_BUILD_TYPE=Release -DNETTRAIN_SAMPLES=auto \
    -DNETTRAIN_ITERATIONS=$iterations -DBUILD_TESTING=OFF -DNETTRAIN_BENCHMARKS=OFF >/dev/null
  cmake --build "$work/build-$iterations" --target nettrain -j "$(nproc)" >/dev/null
done

for rows in 11383 100000 1000000; do
  mkdir -p "$work/data-$rows"
  for column in i1 i2 i3 o1 o2; do
    awk -v rows=$rows '{ line[NR] = $0 } END { for (r = 0; r < rows; ++r) print line[r % NR + 1] }' \
      "$source/data/sample/$column.txt" >"$work/data-$rows/$column.txt"
  done
done

printf '%9s %5s %12s %14s %14s %14s\n' samples cpus "iteration/ms" "per sample/ns" "peak RSS/MiB" "RSS/sample/B"
for rows in 11383 100000 1000000; do
  for cpus in 0 0-7; do
    declare -A seconds kib
    for iterations in 1 101; do
      best=
      for _ in $(seq "$runs"); do
        measured=$( { printf '%s\n' "$work/data-$rows" |
          /usr/bin/time -f '%e %M' taskset -c "$cpus" "$work/build-$iterations/nettrain/nettrain" >/dev/null; } 2>&1 |
          tail -n 1)
        elapsed=${measured% *}
        if [ -z "$best" ] || awk -v a="$elapsed" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$elapsed; fi
        kib[$iterations]=${measured#* }
      done
      seconds[$iterations]=$best
    done
    awk -v n="$rows" -v c="$cpus" -v t1="${seconds[1]}" -v t101="${seconds[101]}" -v k="${kib[1]}" 'BEGIN {
      it = (t101 - t1) / 100
      printf "%9d %5s %12.2f %14.1f %14.1f %14.0f\n", n, c, it * 1e3, it / n * 1e9, k / 1024, k * 1024 / n }'
  done
done
