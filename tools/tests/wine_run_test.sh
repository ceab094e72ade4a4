#!/bin/sh
# tools/wine-run.sh runs a failing program once, reports its status, streams
# its output, does not wait for helpers it leaves behind, does not use a
# prefix that failed to boot, and runs again only a test program that Wine
# lost before its main(); wine-session.sh prints the count of such runs.
#   wine_run_test.sh <wine-run> <wine-session.sh> <probe.exe> <lost_test_program.exe> <scratch>
run=$1 session=$2 probe=$3 lost=$4 scratch=$5
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
export WINE_RUN_RETRY_LOG="$scratch/retries.log"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# <case> <expected status> <expected runs again> <command...>
expect() {
  name=$1 want_status=$2 want_retries=$3
  shift 3
  : >"$WINE_RUN_RETRY_LOG"
  "$@" >"$scratch/out" 2>"$scratch/err"
  status=$?
  retries=$(wc -l <"$WINE_RUN_RETRY_LOG")
  announced=$(grep -c "^wine-run: RETRY" "$scratch/err")
  [ "$status" = "$want_status" ] || fail "$name: status $status, expected $want_status"
  [ "$retries" = "$want_retries" ] || fail "$name: counted $retries runs again, expected $want_retries"
  [ "$announced" = "$want_retries" ] || fail "$name: printed $announced runs again, expected $want_retries"
  echo "  $name: status $status, run again $retries time(s)"
}

once=$(winpath "$scratch/fail-once")
expect "program failing once without output" 1 0 "$run" "$probe" fail-once "$once"
grep -q "a later run" "$scratch/out" && fail "the failing program ran twice"
expect "cmd /c exit 3" 3 0 "$run" cmd /c exit 3
script_once=$(winpath "$scratch/script-once")
expect "script failing once without output" 1 0 \
  "$run" cmd /c "if exist $script_once (exit 0) else (type nul >$script_once & exit 1)"
expect "regsvr32 of a file that is no DLL" 3 0 "$run" regsvr32 /s "$once"
# A crash ends with the exception's code (0xc0000005), every time.
start=$(date +%s)
for attempt in 1 2 3; do
  expect "crashing program, run $attempt" 5 0 "$run" "$probe" crash
  grep -q "Unhandled" "$scratch/err" || fail "the crash was not reported"
done
[ $(($(date +%s) - start)) -lt 30 ] || fail "the crashes took $(($(date +%s) - start))s to end"
expect "test program lost before main()" 0 1 \
  env WINE_RUN_PROBE_FIRST_RUN="$(winpath "$scratch/lost")" "$run" "$lost"
expect "test program ended by an X BadMatch on CreateGC" 0 1 \
  env WINE_RUN_PROBE_X_ERROR="$(winpath "$scratch/x-error")" "$run" "$lost"
expect "test program whose test fails" 1 0 env WINE_RUN_PROBE_FAIL=1 "$run" "$lost"
printf '%s\r\n' "@echo X Error of failed request:  BadMatch (invalid parameter attributes) 1>&2" \
  "@echo   Major opcode of failed request:  55 (X_CreateGC) 1>&2" "@exit /b 1" >"$scratch/x-error.bat"
# NOTE: Wine's cmd now and then loses what a script echoes to stderr (seen
# once in some ten runs); the script runs once more before that counts.
for attempt in 1 2; do
  expect "script printing an X BadMatch on CreateGC, run $attempt" 1 0 "$run" cmd /c "$(winpath "$scratch/x-error.bat")"
  grep -q "^  Major opcode of failed request:  55 (X_CreateGC)" "$scratch/err" && break
done
grep -q "^  Major opcode of failed request:  55 (X_CreateGC)" "$scratch/err" ||
  fail "the script did not print the X error: $(cat "$scratch/err")"

# A prefix that Wine refuses (owned by another user) fails to boot: the
# failure is shown and the prefix is not marked ready.
mkdir "$scratch/foreign-prefix" && chown 65534 "$scratch/foreign-prefix"
WINE_TEST_PREFIX="$scratch/foreign-prefix" sh "$(dirname "$session")/wine-run.sh" cmd /c exit 0 \
  >"$scratch/out" 2>"$scratch/err"
status=$?
[ $status -ne 0 ] || fail "a program ran in a prefix that did not boot"
grep -q "wineboot failed" "$scratch/err" || fail "the failed boot was not shown: $(cat "$scratch/err")"
[ -e "$scratch/foreign-prefix/.wine-run-ready" ] && fail "a prefix that did not boot was marked ready"
echo "  prefix that does not boot: status $status, shown, not marked ready"

# Output reaches the caller while the program still runs.
"$run" "$probe" print-then-hang 8000 >"$scratch/hang.out" 2>&1 &
runner=$!
seen=
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
  grep -q "printed before the hang" "$scratch/hang.out" && { seen=1; break; }
  sleep 0.25
done
if [ -n "$seen" ] && kill -0 $runner 2>/dev/null; then
  echo "  output streamed while the program ran"
else
  fail "output of a running program not shown (seen: ${seen:-no})"
fi
wait $runner

# A helper that inherited the program's handles does not hold the caller.
start=$(date +%s)
helper_out=$("$run" "$probe" leave-helper 20000)
took=$(($(date +%s) - start))
echo "$helper_out" | grep -q "^helper started" || fail "leave-helper printed '$helper_out'"
[ $took -lt 15 ] || fail "the runner waited ${took}s for a helper the program left"
echo "  returned after ${took}s while the helper lives on"

# The session prints how many programs ran again.
count=$("$session" "$scratch" sh -c 'echo "1 lost.exe" >>"$WINE_RUN_RETRY_LOG"' | head -n 1)
case $count in
  "wine-session: 1 program(s) run again"*) echo "  session: $count" ;;
  *) fail "session printed '$count'" ;;
esac

[ $failures -eq 0 ] || exit 1
echo "wine-run: all cases passed"
