#!/usr/bin/env bash
# Whole runs on the sample, side by side in one session: both programs on 1,
# 2, 4, 8 and all the CPUs this script may use, the plain versions of both
# (bench/peers/plain_nettrain.cpp) on one CPU, and the numpy and PyTorch
# versions of nettrain's training (bench/peers/*.py) on all CPUs. Prints one
# table of median wall times, how many times faster each run is than the
# plain version of the same training and than PyTorch, and peak resident
# memory; then the last progress line of every version of nettrain's
# training, which should agree to a few digits.
#
#   bench/whole_run.sh BUILD_DIR [RUNS]
#
# Builds nothing: BUILD_DIR must hold built nettrain, nettrain_fixed and the
# plain versions (bench/, built when Google Benchmark is installed), and
# /usr/bin/python3 must import numpy and torch (Debian's python3-numpy and
# python3-torch). Medians come from hyperfine (one warm-up, then RUNS runs, 7
# by default), peak memory from one run under /usr/bin/time -v. A run on k
# CPUs is pinned with taskset to the first k CPUs of this script's affinity
# list. nettrain_fixed trains on the directory it was built for
# (FIXED_DATA_DIRECTORY, by default BUILD_DIR/sample); everything else on
# fresh copies of the sample.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-7}
build=$(cd "$build" && pwd)
peers=$(cd "$(dirname "$0")/peers" && pwd)
nettrain=$build/nettrain/nettrain
fixed=$build/nettrain_fixed/nettrain_fixed
plain=$build/bench/plain_nettrain
plain_fixed=$build/bench/plain_nettrain_fixed
python=/usr/bin/python3

missing=()
for program in "$nettrain" "$fixed"; do
  [[ -x $program ]] || missing+=("$program is not built")
done
for program in "$plain" "$plain_fixed"; do
  [[ -x $program ]] || missing+=("$program is not built (bench/ is built when Google Benchmark is installed)")
done
command -v hyperfine >/dev/null || missing+=("hyperfine is not installed (Debian package hyperfine)")
[[ -x /usr/bin/time ]] || missing+=("/usr/bin/time is not installed (Debian package time)")
command -v taskset >/dev/null || missing+=("taskset is not installed (Debian package util-linux)")
for module in numpy torch; do
  [[ -x $python ]] && "$python" -c "import $module" 2>/dev/null ||
    missing+=("$python cannot import $module (Debian package python3-$module)")
done
for reason in "${missing[@]}"; do echo "$0: $reason" >&2; done
((${#missing[@]} == 0)) || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for copy in data plain; do
  mkdir "$work/$copy"
  cp "$build"/sample/{i1,i2,i3,o1,o2}.txt "$work/$copy/"
  echo "$work/$copy" >"$work/$copy.answer"
done

# The CPUs this script may run on, one a line, from ranges such as 0-3,8.
allowed=($(awk -F'[:\t ]+' '/^Cpus_allowed_list/ { print $2 }' /proc/self/status | tr , '\n' |
  awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }'))
all=${#allowed[@]}
counts=()
for k in 1 2 4 8; do ((k < all)) && counts+=("$k"); done
counts+=("$all")

# The first k allowed CPUs as a taskset list.
cpus() { local IFS=,; echo "${allowed[*]:0:$1}"; }

# Median wall time in seconds of RUNS runs of a shell command after one
# warm-up; hyperfine takes the shell's start-up off. The command is named so
# that its commas stay out of the CSV; hyperfine's warnings about a busy
# machine are shown only with its errors.
median() {
  if ! hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$work/times.csv" --command-name run "$1" \
      >/dev/null 2>"$work/hyperfine.txt"; then
    echo "$0: this run failed: $1" >&2
    cat "$work/hyperfine.txt" >&2
    return 1
  fi
  awk -F, 'NR == 2 { print $4 }' "$work/times.csv"
}

# Peak resident set size in MiB of one run of a shell command; its standard
# output is kept in $work/stdout.
peak_rss() {
  if ! /usr/bin/time -v sh -c "exec $1" 2>"$work/time.txt" >"$work/stdout"; then
    cat "$work/time.txt" >&2
    return 1
  fi
  awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time.txt"
}

# Lines "name cpus seconds mib" in table order; the last progress lines of
# the versions of nettrain's training go to $work/progress.
rows=()
measure() {
  local name=$1 k=$2 command="taskset -c $(cpus "$2") $3"
  local seconds mib
  seconds=$(median "$command")
  mib=$(peak_rss "$command")
  rows+=("$name $k $seconds $mib")
  case $name in
    nettrain | plain_nettrain | numpy | PyTorch)
      printf '%-20s%s\n' "$name" "$(awk 'NF { line = $0 } END { print line }' "$work/stdout")" >>"$work/progress" ;;
  esac
  return 0
}

measure plain_nettrain 1 "'$plain' < '$work/plain.answer'"
measure plain_nettrain_fixed 1 "'$plain_fixed' < '$work/plain.answer'"
for k in "${counts[@]}"; do measure nettrain "$k" "'$nettrain' < '$work/data.answer'"; done
for k in "${counts[@]}"; do measure nettrain_fixed "$k" "'$fixed'"; done
measure numpy "$all" "'$python' '$peers/nettrain_numpy.py' '$work/data'"
measure PyTorch "$all" "'$python' '$peers/nettrain_torch.py' '$work/data'"

seconds_of() {
  local row name seconds
  for row in "${rows[@]}"; do
    read -r name _ seconds _ <<<"$row"
    [[ $name == "$1" ]] && { echo "$seconds"; return; }
  done
}
t_plain=$(seconds_of plain_nettrain)
t_plain_fixed=$(seconds_of plain_nettrain_fixed)
t_torch=$(seconds_of PyTorch)

echo "$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo), $all CPUs allowed;" \
  "median of $runs runs after one warm-up"
printf '%-20s %5s %9s %12s %12s %9s\n' program CPUs "median s" "x vs plain" "x vs PyTorch" "peak MiB"
for row in "${rows[@]}"; do
  read -r name k seconds mib <<<"$row"
  case $name in
    plain_nettrain_fixed | nettrain_fixed) against=$t_plain_fixed torch= ;;
    *) against=$t_plain torch=$t_torch ;;
  esac
  awk -v name="$name" -v k="$k" -v s="$seconds" -v mib="$mib" -v plain="$against" -v torch="$torch" 'BEGIN {
    against_torch = torch == "" ? "-" : sprintf("%.1f", torch / s)
    printf "%-20s %5d %9.3f %12.1f %12s %9s\n", name, k, s, plain / s, against_torch, mib
  }'
done
echo
echo "last progress line of each version of nettrain's training (each distinct line once):"
awk '!seen[$0]++' "$work/progress"
