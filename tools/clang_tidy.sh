#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source file of the
# core, from a build's compile_commands.json (CMAKE_EXPORT_COMPILE_COMMANDS,
# which the asan-ubsan preset sets); any finding fails.
#
# usage: tools/clang_tidy.sh [BUILD]   BUILD defaults to build-asan
#   CLANG_TIDY  the program, default clang-tidy
#   JOBS        files checked side by side, default 4
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
[ -f "$build/compile_commands.json" ] ||
  { echo "clang_tidy: no $build/compile_commands.json (configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2; exit 2; }
git ls-files 'core/*.cpp' |
  xargs -P "${JOBS:-4}" -n 1 "${CLANG_TIDY:-clang-tidy}" -p "$build" --quiet 2>/dev/null ||
  { echo "clang_tidy: findings above" >&2; exit 1; }
echo "clang_tidy: no finding in core/"
