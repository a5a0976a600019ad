#!/usr/bin/env bash
# Several whole runs of one program at the same time on the same CPUs, as a
# user who trains a few networks at once has them: prints, for each number
# of runs K, the wall time of K runs started together and K times the wall
# time of one run alone (what taking turns would cost), fastest of ROUNDS.
#
#   bench/side_by_side.sh [-n ROUNDS] [-c CPUS] [-k "K ..."] [-i INPUT] PROGRAM
#
# CPUS is a taskset list (every CPU this script may use by default), K "2 6"
# by default, INPUT the runs' standard input (/dev/null: nettrain takes its
# data directory from there). The runs write their results where the program
# writes them, one after another's: nettrain_fixed's built-in directory, or
# the directory that INPUT names.
set -euo pipefail
shopt -s inherit_errexit

usage() {
  echo "usage: $0 [-n ROUNDS] [-c CPUS] [-k \"K ...\"] [-i INPUT] PROGRAM" >&2
  exit 2
}

rounds=5
cpus=$(awk -F'[:\t ]+' '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
counts="2 6"
input=/dev/null
while getopts n:c:k:i: option; do
  case $option in
    n) rounds=$OPTARG ;;
    c) cpus=$OPTARG ;;
    k) counts=$OPTARG ;;
    i) input=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || usage
program=$1

# Wall time in seconds of K runs started together; a failed run stops the script.
together() {
  local k=$1 start end pids=() pid
  start=$(date +%s.%N)
  for ((j = 0; j < k; ++j)); do
    taskset -c "$cpus" "$program" <"$input" >/dev/null &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

fastest() {
  local k=$1 best= t
  for ((r = 0; r < rounds; ++r)); do
    t=$(together "$k")
    if [ -z "$best" ] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  echo "$best"
}

alone=$(fastest 1)
printf '%-6s %-10s %14s %16s %8s\n' CPUs runs "together (s)" "in turns (s)" ratio
for k in $counts; do
  t=$(fastest "$k")
  turns=$(echo "$k * $alone" | bc -l)
  printf '%-6s %-10s %14.4f %16.4f %7.3fx\n' "$cpus" "$k" "$t" "$turns" "$(echo "$t / $turns" | bc -l)"
done
