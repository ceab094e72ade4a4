#!/bin/sh
# Runs a command (ctest, the demo, one program through the runner) under one
# virtual display for all the Wine programs it starts. The Wine servers of the
# prefixes below <folder> are ended before and after, so that no Wine process
# outlives the display it was started on. At the end it prints how many
# programs tools/wine-run.sh ran again because Wine lost them at start-up.
#   wine-session.sh <folder> <command> [args...]
# Wine takes only absolute prefix paths.
folder=$(cd "$1" && pwd) || exit 1
shift
stop_servers() {
  for registry in "$folder"/*/system.reg "$folder"/*/*/system.reg; do
    [ -f "$registry" ] && WINEPREFIX=$(dirname "$registry") wineserver -k >/dev/null 2>&1
  done
  return 0
}
export WINE_RUN_RETRY_LOG="$folder/wine-run-retries.log"
: >"$WINE_RUN_RETRY_LOG"
stop_servers
status=0
xvfb-run -a -s "-screen 0 1024x768x24" \
  sh -c 'WINE_SESSION_DISPLAY=$DISPLAY exec "$@"' wine-session "$@" || status=$?
stop_servers
retries=$(wc -l <"$WINE_RUN_RETRY_LOG")
echo "wine-session: $retries program(s) run again after Wine lost them at start-up"
sed 's/^/  status /' "$WINE_RUN_RETRY_LOG"
exit $status
