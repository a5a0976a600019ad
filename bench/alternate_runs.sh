#!/usr/bin/env bash
# A/B timing of builds on a shared machine: runs each build's nettrain_bench
# in turn (A B C A B C ...), RUNS rounds, and prints for every benchmark the
# fastest run of each build and its difference from the first build's.
#
#   bench/alternate_runs.sh [-n RUNS] [-f FILTER] NAME=BENCH_PROGRAM ...
#
# RUNS defaults to 9; FILTER (a --benchmark_filter) to one training iteration
# of each trainer at both levels on 1 and 8 threads, and SigmoidArray over
# one iteration's activations. Builds of other trees work alike as long as
# their nettrain_bench has these benchmarks.
set -euo pipefail

runs=9
filter='BM_TrainingIteration_nettrain(_fixed)?/./[18]/|BM_SigmoidArray_iteration'
while getopts n:f: option; do
  case $option in
    n) runs=$OPTARG ;;
    f) filter=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-f FILTER] NAME=BENCH_PROGRAM ..." >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-n RUNS] [-f FILTER] NAME=BENCH_PROGRAM ..." >&2; exit 2; }

times=$(mktemp)
trap 'rm -f "$times"' EXIT
for ((run = 1; run <= runs; ++run)); do
  for build in "$@"; do
    "${build#*=}" --benchmark_filter="$filter" --benchmark_min_time=0.3 --benchmark_format=csv 2>/dev/null |
      awk -F, -v name="${build%%=*}" '/^"BM/ {
        gsub(/"/, "", $1)
        scale = $5 == "ns" ? 1e-6 : $5 == "us" ? 1e-3 : 1
        print $1, name, $3 * scale }' >>"$times"
  done
done

names=()
for build in "$@"; do names+=("${build%%=*}"); done
printf '%-52s' "fastest of $runs runs, ms"
printf '%12s' "${names[@]}"
printf '\n'
awk -v order="${names[*]}" '
  { key = $1 SUBSEP $2; if (!(key in best) || $3 < best[key]) best[key] = $3; benches[$1] = 1 }
  END {
    n = split(order, name, " ")
    for (b in benches) {
      printf "%-52s", b
      for (i = 1; i <= n; ++i)
        if ((b SUBSEP name[i]) in best) printf "%12.4f", best[b SUBSEP name[i]]; else printf "%12s", "-"
      for (i = 2; i <= n; ++i)
        if ((b SUBSEP name[i]) in best && (b SUBSEP name[1]) in best)
          printf "  %+6.1f%%", 100 * (best[b SUBSEP name[i]] / best[b SUBSEP name[1]] - 1)
        else printf "  %7s", "-"
      printf "\n"
    }
  }' "$times" | sort
