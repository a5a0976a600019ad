#!/usr/bin/env bash
# Makes the packages as a release does, with the package presets of
# CMakePresets.json, and tries them as a user would:
#
#   linux    build-package/: the Debian package and the .tar.gz (CPack); lintian
#            must report no error. The package is unpacked into a private
#            root (dpkg-deb -x), where its man pages are read, its
#            nettrain's --version lists the settings of
#            tests/fixtures/package/settings.txt, it trains on a copy of the
#            packaged sample, byte for byte as tests/fixtures/package (what
#            the package's settings give on the sample), its nettrain_report
#            reads the results and its nettrain_predict gives them again from
#            the network file, and its nettrain_import turns a table made from
#            the sample into a data directory that those programs train on,
#            predict and report on. Only the last step touches the system: dpkg -i,
#            the same run from the installed paths, the man pages where dpkg
#            put them, dpkg -r; it holds a lock, so that two checks on one
#            machine take turns there. Needs root (or sudo) for dpkg.
#   windows  build-package-windows/: the .zip (MinGW-w64); it is unpacked into
#            a fresh folder, whose programs must be stripped and need no DLL
#            but Windows' own, and run there under wine, in a prefix of the
#            build's own, with nothing else on the path: --version, /?, a
#            training on the folder's sample against tests/fixtures/package,
#            the report, the predictions, and an import of a table made from
#            the sample, trained on and checked.
#
# The packaged nettrain takes its sizes from the data directory (auto) and
# trains with the random start and iRprop-, 150 iterations of 50 hidden
# units (the package preset): the settings that fit best across the tables of
# bench/fit (docs/performance.md). A user of the package brings data of their
# own and cannot rebuild; the default source build keeps the diagonal start
# and the normalised step, whose results tests/fixtures/reference-cr holds.
#
# usage: tools/package_check.sh linux|windows
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: $0 linux|windows" >&2; exit 2; }
reference=tests/fixtures/package
jobs=${JOBS:-4}
fail() {
  echo "package_check: FAILED: $1" >&2
  exit 1
}
# The sample as a table with a header row, for nettrain_import.
sample_table() {
  { echo 'x1,x2,x3,y1,y2'; paste -d, data/sample/{i1,i2,i3,o1,o2}.txt; } >"$1"
}
# Runs the programs in $2 as the package holds them: --version against the
# package's settings, then a training on a copy of the sample in $1 against
# the references, the report, and the predictions from the network file.
train_and_predict() {
  local sample=$1 bin=$2 work
  work=$(mktemp -d)
  "$bin/nettrain" --version | tee "$work/version.txt"
  tail -n +2 "$work/version.txt" | cmp - "$reference/settings.txt" || fail "$bin/nettrain's settings differ"
  cp "$sample"/* "$work"
  echo "$work" | "$bin/nettrain" >"$work/console.txt" || fail "$bin/nettrain failed"
  cmp "$reference/console.txt" "$work/console.txt" || fail "console differs"
  for name in output1.txt output2.txt; do cmp "$reference/$name" "$work/$name" || fail "$name differs"; done
  "$bin/nettrain_report" "$work" || fail "$bin/nettrain_report failed"
  # The trained network applied to the training inputs gives the results.
  "$bin/nettrain_predict" "$work/network.json" "$work" || fail "$bin/nettrain_predict failed"
  for o in 1 2; do cmp "$work/output$o.txt" "$work/prediction$o.txt" || fail "prediction$o.txt differs"; done
  # A table through the programs: import, train, predict the test rows,
  # report on them.
  sample_table "$work/sample.csv"
  "$bin/nettrain_import" "$work/sample.csv" "$work/table" --targets y1,y2 || fail "$bin/nettrain_import failed"
  echo "$work/table" | "$bin/nettrain" >/dev/null || fail "$bin/nettrain failed on the imported table"
  grep -q '"table": {' "$work/table/network.json" || fail "the network file holds no table scaling"
  "$bin/nettrain_predict" "$work/table/network.json" "$work/table/test" || fail "nettrain_predict failed on the test rows"
  "$bin/nettrain_report" --predictions "$work/table/test" || fail "nettrain_report failed on the test rows"
  rm -rf "$work"
}

case "$1" in
  linux)
    build=build-package
    rm -rf "$build" && mkdir -p "$build"
    cmake --preset package >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; fail configure; }
    cmake --build --preset package --parallel "$jobs" >/dev/null || fail build
    cpack --preset package >/dev/null || fail cpack
    deb=$(ls "$build"/nettrain_*.deb)
    ls "$build"/nettrain-*-Linux.tar.gz >/dev/null || fail "no .tar.gz"
    lintian "$deb" 2>&1 | tee "$build/lintian.log"
    ! grep -q '^E:' "$build/lintian.log" || fail "lintian reports errors"
    # Everything but the install itself, in a private root.
    root=$build/root
    rm -rf "$root" && dpkg-deb -x "$deb" "$root"
    # The man pages as the package holds them: the sections that the build
    # writes, and nettrain's telling the package's own sizes and files.
    for program in nettrain nettrain_report nettrain_predict nettrain_import; do
      [ -e "$root/usr/share/man/man1/$program.1.gz" ] || fail "the package has no man page of $program"
    done
    for file in "$root"/usr/share/man/man1/*.1.gz; do
      program=$(basename "$file" .1.gz)
      page=$(zcat "$file")
      for section in SYNOPSIS FILES '"EXIT STATUS"' '"SEE ALSO"'; do
        grep -qx "\.SH $section" <<<"$page" || fail "$program(1) has no $section section"
      done
    done
    page=$(zcat "$root/usr/share/man/man1/nettrain.1.gz")
    grep -q '^\.BR network\.json' <<<"$page" || fail "nettrain(1) does not name network.json"
    grep -q 'up to the first number without a file' <<<"$page" || fail "nettrain(1) does not tell the auto sizes"
    grep -qx 'samples  *auto' <<<"$page" || fail "nettrain(1) lacks the package's Built-with table"
    grep -q '^License: Expat' "$root/usr/share/doc/nettrain/copyright" || fail "the copyright file names no licence"
    train_and_predict "$root/usr/share/nettrain/sample" "$root/usr/bin"
    # The install, system-wide: one check at a time on this machine.
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    exec 9>/tmp/nettrain-package-check.lock
    flock 9
    dpkg -s nettrain >/dev/null 2>&1 && fail "a nettrain package is installed already"
    $sudo dpkg -i "$deb" >/dev/null
    trap '$sudo dpkg -r nettrain >/dev/null' EXIT
    train_and_predict /usr/share/nettrain/sample /usr/bin
    man -w nettrain nettrain_report nettrain_predict nettrain_import >/dev/null || fail "no man pages"
    trap - EXIT
    $sudo dpkg -r nettrain >/dev/null
    ! [ -e /usr/bin/nettrain ] || fail "dpkg -r left /usr/bin/nettrain"
    ;;
  windows)
    build=build-package-windows
    rm -rf "$build" && mkdir -p "$build"
    cmake --preset package-windows >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; fail configure; }
    cmake --build --preset package-windows --parallel "$jobs" >/dev/null || fail build
    cpack --preset package-windows >/dev/null || fail cpack
    zip=$(ls "$build"/nettrain-*-win64.zip)
    folder=$(mktemp -d)
    sample_table "$folder/sample.csv"
    unzip -q "$zip" -d "$folder"
    cd "$folder"/nettrain-*-win64
    # The notes tell the zip's own sizes, as Notepad shows them.
    grep -q $'\r$' HOW-TO.txt || fail "HOW-TO.txt has no CR LF line ends"
    grep -q 'i1.txt, i2.txt and so on' HOW-TO.txt || fail "HOW-TO.txt does not tell the zip's sizes"
    for exe in *.exe; do
      ! x86_64-w64-mingw32-objdump -h "$exe" | grep -q '\.debug' || fail "$exe is not stripped"
      dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
      [ "$dlls" = "kernel32.dll msvcrt.dll " ] || fail "$exe needs $dlls"
    done
    grep -q 'MIT License' LICENSE.txt || fail "the zip has no LICENSE.txt"
    # Nothing on the path but the system's own directories, no WINEPATH; the
    # build's own wine prefix.
    # shellcheck source=tools/wine_stage.sh
    . "$OLDPWD/tools/wine_stage.sh"
    wine_stage_begin "$OLDPWD/$build"
    trap wine_stage_end EXIT
    run() { env -i HOME="$HOME" PATH=/usr/bin:/bin WINEDEBUG=-all WINEPREFIX="$WINEPREFIX" wine "$@"; }
    run nettrain.exe --version | tr -d '\r' | tee version.txt
    tail -n +2 version.txt | cmp - "$OLDPWD/$reference/settings.txt" || fail "nettrain.exe's settings differ"
    run nettrain.exe '/?' | head -1 | tr -d '\r' | grep -q '^Usage: nettrain' || fail "/? is not --help"
    echo sample | run nettrain.exe >console.txt || fail "nettrain.exe failed"
    for name in console.txt sample/output1.txt sample/output2.txt; do
      perl -pe 's/\n/\r\n/' "$OLDPWD/$reference/$(basename $name)" | cmp - "$name" || fail "$name differs"
    done
    run nettrain_report.exe sample | tr -d '\r' || fail "nettrain_report.exe failed"
    run nettrain_predict.exe sample/network.json sample || fail "nettrain_predict.exe failed"
    for o in 1 2; do cmp sample/output$o.txt sample/prediction$o.txt || fail "prediction$o.txt differs"; done
    run nettrain_import.exe ../sample.csv table --targets y1,y2 || fail "nettrain_import.exe failed"
    echo table | run nettrain.exe >/dev/null || fail "nettrain.exe failed on the imported table"
    run nettrain_predict.exe table/network.json table/test || fail "nettrain_predict.exe failed on the test rows"
    run nettrain_report.exe --predictions table/test | tr -d '\r' || fail "nettrain_report.exe failed on the test rows"
    trap - EXIT
    wine_stage_end
    cd "$OLDPWD"
    rm -rf "$folder"
    ;;
  *) echo "usage: $0 linux|windows" >&2; exit 2 ;;
esac
echo "package_check $1: passed"
