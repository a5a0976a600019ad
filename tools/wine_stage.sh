# Sourced by the scripts that run Windows programs under wine. Each stage
# has a wine prefix of its own inside its build directory, so that no other
# use of wine on the machine (a desktop session, another CI run) shares its
# prefix or its server; the server is started once for the stage and waited
# for at its end.
#
#   wine_stage_begin DIR   WINEPREFIX=DIR/wine-prefix, made afresh; its server started
#   wine_stage_end         ends the stage's server and waits until it is gone

wine_stage_begin() {
  export WINEDEBUG=-all
  export WINEPREFIX
  WINEPREFIX="$(cd "$1" && pwd)/wine-prefix"
  rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX"
  # Persistent until wine_stage_end: the stage's programs, one after another
  # or side by side under CTest, all find it running.
  wineserver -p
  wineboot --init >/dev/null 2>&1 || { echo "wine_stage: wineboot failed in $WINEPREFIX" >&2; return 1; }
}

wine_stage_end() {
  wineserver -k 2>/dev/null || true
  wineserver -w
}
