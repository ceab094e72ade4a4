#!/bin/sh
# Runs a Windows program under Wine with the build tree's own prefix.
# Used as CMAKE_CROSSCOMPILING_EMULATOR, by the script tests and by the demo.
#   WINE_TEST_PREFIX  the prefix folder (created on first use)
set -e

: "${WINE_TEST_PREFIX:?WINE_TEST_PREFIX must name the Wine prefix folder}"
export WINEPREFIX="$WINE_TEST_PREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Windows need a display; without one, borrow a virtual one for this run.
if [ -z "$DISPLAY" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

# The first start of a prefix takes seconds; let one caller make it.
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    touch "$WINEPREFIX/.ready"
  fi
) 9>"$WINEPREFIX.lock"

# Keep the server up between the many short test processes.
wineserver -p 30 >/dev/null 2>&1 || true

# Wine's helper processes inherit the descriptors of the program that started
# them and may outlive it; give them files, not the caller's pipes.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
run() {
  status=0
  wine "$@" >"$out" 2>"$err" </dev/null || status=$?
}
# True when the program never got going: Wine ended it at start-up with
# nothing printed, or an X protocol error ended it.
failed_at_start() {
  [ $status -ne 0 ] || return 1
  { [ ! -s "$out" ] && [ ! -s "$err" ]; } || grep -q "X Error of failed request" "$out" "$err"
}
run "$@"
# NOTE: when many programs start at once on a fresh virtual display, Wine
# now and then loses one of them that way; one more try gets it going.
if failed_at_start; then
  echo "wine-run: $1 failed at start-up (status $status); trying again" >&2
  run "$@"
fi
cat "$out"
cat "$err" >&2
exit $status
