#!/usr/bin/env bash
# Whole runs of both trainers on the sample: median wall time, peak resident
# memory, and the share of the run that the sigmoid evaluations take.
#
#   bench/whole_run.sh BUILD_DIR [RUNS]
#
# Builds nothing: BUILD_DIR must hold built nettrain, nettrain_fixed and
# bench/nettrain_bench (configured with Google Benchmark found). nettrain
# trains on a fresh copy of the sample in a temporary directory;
# nettrain_fixed on the directory it was built for (FIXED_DATA_DIRECTORY,
# by default BUILD_DIR/sample, the build's own copy).
#
# The sigmoid share is the time of one iteration's activations through
# SigmoidArray, from nettrain_bench, times the iterations of the run (100 and
# 1000), over the median wall time of the run.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-7}
build=$(cd "$build" && pwd)
nettrain=$build/nettrain/nettrain
fixed=$build/nettrain_fixed/nettrain_fixed
bench=$build/bench/nettrain_bench
for program in "$nettrain" "$fixed" "$bench"; do
  [[ -x $program ]] || { echo "$0: $program is not built" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "$0: hyperfine is not installed" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "$0: /usr/bin/time is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/data"
cp "$build"/sample/{i1,i2,i3,o1,o2}.txt "$work/data/"
echo "$work/data" > "$work/answer"

# Median wall time in seconds of RUNS runs after one warm-up.
median() {
  hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$work/times.csv" "$@" >/dev/null
  awk -F, 'NR == 2 { print $4 }' "$work/times.csv"
}

# Peak resident set size in MiB of one run.
peak_rss() {
  /usr/bin/time -v "$@" 2>"$work/time.txt" >/dev/null
  awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time.txt"
}

sigmoid_ns=$("$bench" --benchmark_filter='^BM_SigmoidArray_iteration$' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '$1 ~ /_median"?$/ { print $3 }')

# hyperfine runs each command through a shell and takes off its start-up.
t_nettrain=$(median "'$nettrain' < '$work/answer'")
m_nettrain=$(peak_rss sh -c "exec '$nettrain' < '$work/answer'")
t_fixed=$(median "$fixed")
m_fixed=$(peak_rss "$fixed")

printf '%-16s %6s %14s %14s %15s\n' program runs "median wall s" "peak RSS MiB" "sigmoid share"
for row in "nettrain $t_nettrain $m_nettrain 100" "nettrain_fixed $t_fixed $m_fixed 1000"; do
  read -r name seconds mib iterations <<<"$row"
  share=$(awk -v ns="$sigmoid_ns" -v n="$iterations" -v s="$seconds" 'BEGIN { printf "%.0f%%", 100 * ns * 1e-9 * n / s }')
  printf '%-16s %6d %14.3f %14s %15s\n' "$name" "$runs" "$seconds" "$mib" "$share"
done
printf 'SigmoidArray over one iteration (%s arguments): %.2f ms\n' 591916 "$(awk -v ns="$sigmoid_ns" 'BEGIN { print ns / 1e6 }')"
