#!/usr/bin/env bash
# Builds the project for one cross target with its preset (CMakePresets.json:
# its toolchain file alone) and checks it under the target's emulator
# (qemu-user; wine for Windows):
#
#   1. nettrain on the bundled sample against tests/fixtures/reference-cr,
#      byte for byte: the console and both result files. On Windows the
#      results are text files with CR LF line ends, as every Windows program's
#      are; the references are compared in that form, and nothing else may
#      differ;
#   1b. nettrain_import on a small table (tests/fixtures/table) against the
#      native build's import of it, byte for byte (CR LF on Windows);
#   2. with --fixed, nettrain_fixed too (1000 iterations: minutes under qemu);
#   3. every path of the exp against expected results that the native build's
#      exp_oracle writes with MPFR (the published hard cases, their
#      neighbours and negatives, and a million arguments over the sigmoid's
#      range);
#   4. the test suite under CTest, which runs each test under the emulator.
#      Under qemu a whole training of nettrain_fixed takes minutes, so the
#      tests labelled trains-fixed are left out (the comparisons above and
#      the training tests cover its numbers); --quick also leaves out those
#      of nettrain's that train in full (labelled trains), but for the
#      reference run, for the slowest targets; --all runs every test;
#   5. i686 only: a build with x87 arithmetic is refused at compile time.
#
# usage: tools/cross_check.sh [--werror] [--fixed] [--quick | --all] TARGET
#   --werror   builds with NETTRAIN_WERROR: every compiler warning an error
#   TARGET     a toolchain in cmake/toolchains: aarch64-linux-gnu,
#              powerpc64le-linux-gnu, s390x-linux-gnu, i686-linux-gnu,
#              x86_64-w64-mingw32
#   BUILD      build directory, default build-TARGET (made afresh)
#   NATIVE     native build with exp_oracle, default build
#   JOBS       parallel jobs for the build and CTest, default 4
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: $0 [--werror] [--fixed] [--quick | --all] TARGET"
fixed=0 tests=default configure=()
while [ $# -gt 0 ]; do
  case "$1" in
    --werror) configure=(-DNETTRAIN_WERROR=ON) ;;
    --fixed) fixed=1 ;;
    --quick) tests=quick ;;
    --all) tests=all ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
[ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
target=$1
toolchain=cmake/toolchains/$target.cmake
[ -f "$toolchain" ] || { echo "cross_check: no toolchain file $toolchain" >&2; exit 2; }
build=${BUILD:-build-$target}
native=${NATIVE:-build}
jobs=${JOBS:-4}
reference=tests/fixtures/reference-cr
# shellcheck source=tools/wine_stage.sh
. tools/wine_stage.sh

# The emulator is the one the toolchain file gives CTest.
read -r -a emulator < <(sed -n 's/^set(CMAKE_CROSSCOMPILING_EMULATOR \(.*\))$/\1/p' "$toolchain")
[ ${#emulator[@]} -gt 0 ] || { echo "cross_check: $toolchain sets no CMAKE_CROSSCOMPILING_EMULATOR" >&2; exit 2; }
case "$target" in
  *mingw32) windows=1 exe=.exe ;;
  *) windows=0 exe= ;;
esac

step_start=$SECONDS
step() {
  echo "== $target: $1 ($((SECONDS - step_start)) s so far)"
}
fail() {
  echo "cross_check $target: FAILED: $1" >&2
  exit 1
}

# Compares a file the program wrote with its reference; on Windows the
# reference is turned into a text file of that platform first.
same() {
  local reference_file=$1 result=$2
  if [ $windows -eq 1 ]; then
    perl -pe 's/\n/\r\n/' "$reference_file" | cmp - "$result" || fail "$result differs from $reference_file (with CR LF)"
  else
    cmp "$reference_file" "$result" || fail "$result differs from $reference_file"
  fi
}

step "configure and build"
rm -rf "$build"
cmake --preset "$target" -B "$build" "${configure[@]}" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; fail "configure"; }
mv "$build.configure.log" "$build/configure.log"
# The build's own wine prefix and server, for every Windows program below
# and for CTest's runs.
if [ $windows -eq 1 ]; then
  wine_stage_begin "$build"
  trap wine_stage_end EXIT
fi
cmake --build "$build" --parallel "$jobs" >"$build/build.log" 2>&1 || { tail -50 "$build/build.log"; fail "build"; }

if [ "$target" = i686-linux-gnu ]; then
  step "x87 arithmetic is refused"
  if out=$(i686-linux-gnu-g++ -std=c++20 -mfpmath=387 -fsyntax-only -Icore/network -I"$build/generated" -Icore/vectors -Icore/exp -Icore/kernels core/kernels/layers.cpp 2>&1); then
    fail "an x87 build of core/kernels/layers.cpp compiled"
  fi
  grep -q "FLT_EVAL_METHOD" <<<"$out" || { echo "$out"; fail "an x87 build failed, but not for its arithmetic"; }
fi

step "nettrain on the sample"
work=$build/check-nettrain
rm -rf "$work" && mkdir -p "$work"
cp data/sample/*.txt "$work/"
directory=$work
[ $windows -eq 1 ] && directory="Z:$(cd "$work" && pwd)"  # wine's drive for /
printf '%s\n' "$directory" | "${emulator[@]}" "$build/nettrain/nettrain$exe" >"$work/console.txt" ||
  fail "nettrain ended with status $?"
same "$reference/nettrain/console.txt" "$work/console.txt"
same "$reference/nettrain/output1.txt" "$work/output1.txt"
same "$reference/nettrain/output2.txt" "$work/output2.txt"

same tests/fixtures/network/network.json "$work/network.json"

step "nettrain_predict on the sample gives nettrain's results"
[ -x "$build/nettrain_predict/nettrain_predict$exe" ] || fail "nettrain_predict was not built"
"${emulator[@]}" "$build/nettrain_predict/nettrain_predict$exe" "$directory/network.json" "$directory" ||
  fail "nettrain_predict ended with status $?"
cmp "$work/output1.txt" "$work/prediction1.txt" || fail "prediction1.txt differs from output1.txt"
cmp "$work/output2.txt" "$work/prediction2.txt" || fail "prediction2.txt differs from output2.txt"

step "nettrain_import on a small table gives the native build's files"
# 200 rows of the sample, separated by semicolons, every other row with
# decimal commas; the native build's import is the reference.
table=tests/fixtures/table/sample-200.csv
[ -x "$build/nettrain_import/nettrain_import$exe" ] || fail "nettrain_import was not built"
[ -x "$native/nettrain_import/nettrain_import" ] || fail "the native build $native has no nettrain_import"
rm -rf "$work/table" "$work/table-native"
"$native/nettrain_import/nettrain_import" "$table" "$work/table-native" --targets y1,y2 --ignore id ||
  fail "the native nettrain_import ended with status $?"
imported=$work/table
[ $windows -eq 1 ] && imported="$directory/table"
"${emulator[@]}" "$build/nettrain_import/nettrain_import$exe" "$table" "$imported" --targets y1,y2 --ignore id ||
  fail "nettrain_import ended with status $?"
for set in "" validation/ test/; do
  for name in i1.txt i2.txt i3.txt o1.txt o2.txt table.json; do
    same "$work/table-native/$set$name" "$work/table/$set$name"
  done
done

if [ $fixed -eq 1 ]; then
  step "nettrain_fixed on the sample"
  # Its data directory is fixed at build time: the build's copy of the sample.
  rm -f "$build/sample/Output" "$build/sample/Output2"
  "${emulator[@]}" "$build/nettrain_fixed/nettrain_fixed$exe" </dev/null || fail "nettrain_fixed ended with status $?"
  same "$reference/nettrain_fixed/Output" "$build/sample/Output"
  same "$reference/nettrain_fixed/Output2" "$build/sample/Output2"
  same tests/fixtures/network/network_fixed.json "$build/sample/network_fixed.json"
  sample=$build/sample
  [ $windows -eq 1 ] && sample="Z:$(cd "$build/sample" && pwd)"
  "${emulator[@]}" "$build/nettrain_predict/nettrain_predict$exe" "$sample/network_fixed.json" "$sample" ||
    fail "nettrain_predict ended with status $?"
  cmp "$build/sample/Output" "$build/sample/prediction1.txt" || fail "prediction1.txt differs from Output"
  cmp "$build/sample/Output2" "$build/sample/prediction2.txt" || fail "prediction2.txt differs from Output2"
fi

step "exp against MPFR's results"
# ---- exp checks: every path of the exp on this target -----------------------
if [ -x "$build/tools/exp_verify$exe" ]; then
  expected=$native/exp-expected.txt
  if [ ! -s "$expected" ]; then
    [ -x "$native/tools/exp_oracle" ] || fail "no $native/tools/exp_oracle to write the expected results with"
    "$native/tools/exp_oracle" tests/fixtures/exp-hard-cases/cases.txt >"$expected.partial"
    mv "$expected.partial" "$expected"
  fi
  verify_input=$expected
  [ $windows -eq 1 ] && verify_input="Z:$(cd "$(dirname "$expected")" && pwd)/$(basename "$expected")"
  "${emulator[@]}" "$build/tools/exp_verify$exe" "$verify_input" || fail "exp_verify"
else
  echo "(not yet: this tree has no tools/exp_verify)"
fi
# -----------------------------------------------------------------------------

step "test suite"
# Every target trains at settings other than the defaults here too: the
# SettingsTable suite over its table of sizes, and
# NettrainFixed.OtherSettingsTrainAsThePlainReference on a program built with
# every size auto and other constants; neither is left out below.
# Left out by CTest label (tests/CMakeLists.txt): trains-fixed, or with
# --quick every label naming a whole training; and preload, the tests of the
# fault library that only native Linux programs load (not built here).
exclude=(-LE preload)
if [ $windows -eq 0 ]; then
  case $tests in
    default) exclude=(-LE 'trains-fixed|preload') ;;
    quick) exclude=(-LE 'trains|preload') ;;
  esac
fi
ctest --test-dir "$build" --parallel "$jobs" --output-on-failure "${exclude[@]}" || fail "test suite"

step "done"
echo "cross_check $target: passed in $((SECONDS - step_start)) s"
