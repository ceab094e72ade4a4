#!/bin/sh
# Runs a page in the page host with one deployment site listed under
# HKEY_LOCAL_MACHINE, and checks its exit status and one line it prints.
#   page_test.sh <wine-run> <page_host.exe> <status> <line> <site> [page host arguments...]
run=$1 host=$2 expected=$3 line=$4 site=$5
shift 5
sites='HKLM\Software\Corvane\DeploymentSites'
"$run" reg add "$sites" /v "$site" /d "" /f >/dev/null || { echo "FAILED: cannot list $site"; exit 1; }
output=$("$run" "$host" "$@")
status=$?
"$run" reg delete "$sites" /f >/dev/null
printf '%s\n' "$output"
[ "$status" = "$expected" ] || { echo "FAILED: page host exit status $status, expected $expected"; exit 1; }
printf '%s\n' "$output" | tr -d '\r' | grep -qxF -- "$line" || { echo "FAILED: no line '$line'"; exit 1; }
echo "PAGE PASSED"
