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
# tools/wine-run.sh keeps <prefix>.lock beside every prefix it uses (a new
# prefix has no registry files until its server ends).
stop_servers() {
  for lock in "$folder"/*.lock "$folder"/*/*.lock; do
    prefix=${lock%.lock}
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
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
