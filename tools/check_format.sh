#!/usr/bin/env bash
# Checks that every C++ source and header in git is laid out as .clang-format
# says, and shows the difference where one is not. Generated tables are left
# as their generator writes them.
#
# usage: tools/check_format.sh [--fix]
#   --fix  rewrites the files that differ instead
#   CLANG_FORMAT  the program, default clang-format
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
fix=0
case "${1-}" in
  --fix) fix=1 ;;
  "") ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac
generated=(core/exp/exp_tables.h)
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.inc' | grep -vxF -f <(printf '%s\n' "${generated[@]}"))
if [ $fix -eq 1 ]; then
  "$clang_format" -i "${files[@]}"
  exit 0
fi
differ=()
for file in "${files[@]}"; do
  if ! "$clang_format" "$file" | cmp -s - "$file"; then
    "$clang_format" "$file" | diff -u --label "$file" --label "$file (clang-format)" "$file" - || true
    differ+=("$file")
  fi
done
if [ ${#differ[@]} -gt 0 ]; then
  echo "check_format: not laid out as .clang-format says: ${differ[*]} (tools/check_format.sh --fix)" >&2
  exit 1
fi
echo "check_format: ${#files[@]} files as .clang-format says"
