#!/usr/bin/env bash
# A/B timing of builds on a shared machine, alternating the builds (A B C A B
# C ...) for RUNS rounds, and printing the fastest run of each build and its
# difference from the first build's.
#
#   bench/alternate_runs.sh [-n RUNS] [-f FILTER] NAME=BENCH_PROGRAM ...
#   bench/alternate_runs.sh -w [-n RUNS] [-c "CPUS ..."] [-i INPUT] NAME=PROGRAM ...
#
# Without -w each round runs each build's nettrain_bench once. RUNS defaults
# to 9; FILTER (a --benchmark_filter) to one training iteration of each
# trainer at both levels on 1 and 8 threads, and SigmoidArray over one
# iteration's activations. Builds of other trees work alike as long as their
# nettrain_bench has these benchmarks.
#
# With -w each round runs each PROGRAM whole, once on every CPU list of -c
# (taskset lists, "7 7-8 7-10 7-14" for instance; by default every CPU this
# script may use), standard input from INPUT (/dev/null by default: nettrain
# takes its data directory from there), its output discarded. Prints for each
# CPU list the fastest and the median wall time of each build, the fastest
# against the first build's, and the median of the rounds' ratios to the
# first build (the pairs ran side by side, so this ratio sees less of the
# machine's drift). A run that fails stops the script.
set -euo pipefail

usage() {
  echo "usage: $0 [-n RUNS] [-f FILTER] NAME=BENCH_PROGRAM ..." >&2
  echo "       $0 -w [-n RUNS] [-c \"CPUS ...\"] [-i INPUT] NAME=PROGRAM ..." >&2
  exit 2
}

runs=9
filter='BM_TrainingIteration_nettrain(_fixed)?/./[18]/|BM_SigmoidArray_iteration'
whole=0
cpus=$(awk -F'[:\t ]+' '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
input=/dev/null
while getopts n:f:wc:i: option; do
  case $option in
    n) runs=$OPTARG ;;
    f) filter=$OPTARG ;;
    w) whole=1 ;;
    c) cpus=$OPTARG ;;
    i) input=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage

names=()
for build in "$@"; do names+=("${build%%=*}"); done

times=$(mktemp)
trap 'rm -f "$times"' EXIT

if ((whole)); then
  for ((run = 1; run <= runs; ++run)); do
    for list in $cpus; do
      for build in "$@"; do
        start=$EPOCHREALTIME
        taskset -c "$list" "${build#*=}" <"$input" >/dev/null
        end=$EPOCHREALTIME
        echo "$list ${build%%=*} $run $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')" >>"$times"
      done
    done
  done
  printf "%-12s" "CPUs"
  for name in "${names[@]}"; do printf "%18s%10s" "$name fastest" "median"; done
  for name in "${names[@]:1}"; do printf '%20s' "$name/${names[0]}"; done
  printf '   (s, %d runs each)\n' "$runs"
  for list in $cpus; do
    awk -v list="$list" -v order="${names[*]}" '
      function median(values, count,    i, j, t) {
        for (i = 2; i <= count; ++i)
          for (j = i; j > 1 && values[j - 1] > values[j]; --j) { t = values[j]; values[j] = values[j - 1]; values[j - 1] = t }
        return count % 2 ? values[(count + 1) / 2] : (values[count / 2] + values[count / 2 + 1]) / 2
      }
      $1 == list { time[$2, $3] = $4; rounds[$3] = 1 }
      END {
        n = split(order, name, " ")
        printf "%-12s", list
        for (i = 1; i <= n; ++i) {
          count = 0; best = -1
          for (r in rounds) { t = time[name[i], r]; v[++count] = t; if (best < 0 || t < best) best = t }
          fastest[i] = best
          printf "%18.4f%10.4f", best, median(v, count)
        }
        for (i = 2; i <= n; ++i) {
          count = 0
          for (r in rounds) v[++count] = time[name[i], r] / time[name[1], r]
          printf "%10.3fx %6.3fx", fastest[i] / fastest[1], median(v, count)
        }
        printf "\n"
      }' "$times"
  done
  exit 0
fi

for ((run = 1; run <= runs; ++run)); do
  for build in "$@"; do
    "${build#*=}" --benchmark_filter="$filter" --benchmark_min_time=0.3 --benchmark_format=csv 2>/dev/null |
      awk -F, -v name="${build%%=*}" '/^"BM/ {
        gsub(/"/, "", $1)
        scale = $5 == "ns" ? 1e-6 : $5 == "us" ? 1e-3 : 1
        print $1, name, $3 * scale }' >>"$times"
  done
done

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
