#!/bin/sh
# Runs a command (ctest, the demo) under one virtual display for all the Wine
# programs it starts. The Wine servers of the prefixes below <folder> are
# ended before and after, so that no Wine process outlives the display it
# was started on.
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
stop_servers
status=0
xvfb-run -a -s "-screen 0 1024x768x24" "$@" || status=$?
stop_servers
exit $status
