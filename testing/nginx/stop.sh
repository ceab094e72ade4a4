#!/bin/sh
# Stops the nginx that start.sh started in <folder>, by its pid.
#   stop.sh <folder>
pid_file=$1/nginx.pid
[ -f "$pid_file" ] || exit 0
kill "$(cat "$pid_file")" && rm -f "$pid_file" "$1"/port*
