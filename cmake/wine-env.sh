# The tree's one Wine prefix, build/wine-prefix, and the settings every Windows program of ours
# runs with. Sourced by the scripts beside it, which set $here to this folder first.
WINEPREFIX="$(cd "$here/.." && pwd)/build/wine-prefix"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Creates the prefix once. Under a lock: ctest may list two programs' tests at once, and both
# would start creating it.
wine_prefix_ready() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")" || return 1
  (
    flock 9 || exit 1
    [ -f "$WINEPREFIX/system.reg" ] && exit 0
    echo "creating the Wine prefix $WINEPREFIX (once)" >&2
    wineboot -i >/dev/null 2>&1 </dev/null
    wineserver -w
    [ -f "$WINEPREFIX/system.reg" ]
  ) 9>"$WINEPREFIX.lock"
}
