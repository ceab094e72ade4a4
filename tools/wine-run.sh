#!/bin/sh
# Runs a Windows program under Wine with the build tree's own prefix, on the
# virtual display of tools/wine-session.sh. Used as CMAKE_CROSSCOMPILING_EMULATOR,
# by the script tests and by the demo.
#   WINE_TEST_PREFIX  the prefix folder (created on first use)
: "${WINE_TEST_PREFIX:?WINE_TEST_PREFIX must name the Wine prefix folder}"
export WINEPREFIX="$WINE_TEST_PREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
say() { echo "wine-run: $*" >&2; }

if [ -z "$WINE_SESSION_DISPLAY" ] || [ "$DISPLAY" != "$WINE_SESSION_DISPLAY" ]; then
  say "no Wine session; run this under tools/wine-session.sh <build folder> <command>"
  exit 125
fi

# The first start of a prefix takes seconds; one caller makes it, and only a
# prefix that booted is marked ready. The server stays up between the many
# short test processes; one caller starts it. What Wine starts here must not
# inherit the lock (descriptor 9): the server would hold it while it runs.
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.wine-run-ready" ]; then
    log="$WINEPREFIX.boot.log"
    # No debugger for a crash: Wine's debugger waits in a crash dialog for
    # a click and, without it, sometimes ends the program with status 0.
    # Without one the program ends with the exception's code.
    if ! { wineboot -i &&
           wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
             /v Debugger /d "" /f &&
           wineserver -w; } >"$log" 2>&1 9>&-; then
      cat "$log" >&2
      say "wineboot failed in $WINEPREFIX (log: $log)"
      exit 1
    fi
    touch "$WINEPREFIX/.wine-run-ready"
  fi
  wineserver -p 30 >/dev/null 2>&1 9>&-
  exit 0
) 9>"$WINEPREFIX.lock" || exit 1

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
# Our test programs (testing/test_main.cc) create this file first thing in
# main(); no other program knows its name.
marker="$work/started"
export WINE_RUN_START_MARKER="Z:$(printf '%s' "$marker" | tr / '\\')"
is_test_program() { [ -f "$1" ] && grep -qa WINE_RUN_START_MARKER "$1"; }

# Wine's helper processes inherit the descriptors of the program that started
# them and may outlive it, so the program writes to files, and a tail that
# ends with the program streams each file to the caller as it grows.
run() {
  : >"$work/out"
  : >"$work/err"
  wine "$@" >"$work/out" 2>"$work/err" </dev/null &
  pid=$!
  tail -s 0.1 --pid=$pid -n +1 -f "$work/out" &
  out_tail=$!
  tail -s 0.1 --pid=$pid -n +1 -f "$work/err" >&2 &
  err_tail=$!
  wait $pid
  status=$?
  wait $out_tail $err_tail
}

# Why Wine lost a test program, if it did: it ended before its main() ran,
# or Xlib ended it (status 1) on the BadMatch of a CreateGC that Wine's X
# driver sends now and then when many programs open windows at once on a
# fresh server. Either way no test ran to its end; the program runs again.
lost_by_wine() {
  [ $status -ne 0 ] && is_test_program "$1" || return 1
  if [ ! -e "$marker" ]; then
    reason="ended with status $status before its main() ran"
  elif [ $status -eq 1 ] &&
       grep -q "^X Error of failed request:  BadMatch" "$work/err" &&
       grep -q "^  Major opcode of failed request:  55 (X_CreateGC)" "$work/err"; then
    reason="was ended by an X BadMatch error on CreateGC"
  else
    return 1
  fi
}

run "$@"
if lost_by_wine "$@"; then
  say "RETRY: $1 $reason; running it again"
  [ -n "$WINE_RUN_RETRY_LOG" ] && echo "$status $reason: $*" >>"$WINE_RUN_RETRY_LOG"
  rm -f "$marker"
  run "$@"
fi
exit $status
