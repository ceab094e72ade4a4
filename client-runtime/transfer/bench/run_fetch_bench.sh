#!/bin/sh
# Fetches a 256 MiB file from nginx on loopback with both routes of the
# transfer job (digesting as a pinned package does, "+sha", and not) and with
# curl, and the same file over https from the TLS nginx with both routes
# and with curl, in alternating samples; prints the rates and the
# ratios to curl over the same protocol. The TLS nginx's test CA is trusted
# in the test prefix while it runs. Not a test.
#   run_fetch_bench.sh [build folder] [samples]
set -eu
build=$(cd "${1:-build}" && pwd)
samples=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
work=$build/fetch-bench
cmake --build "$build/windows" --target fetch_benchmark trust_test_ca
mkdir -p "$work/server/root"
[ -f "$work/server/root/big.bin" ] ||
  head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/server/root/big.bin"
sh "$root/testing/nginx/start.sh" "$work/server"
trap 'sh "$root/testing/nginx/stop.sh" "$work/server"; sh "$root/testing/nginx/stop.sh" "$work/tls-server"' EXIT
# An interrupted run stops nginx too.
trap 'exit 1' INT TERM
sh "$root/testing/nginx/start.sh" --tls "$work/tls-server"
ln -f "$work/server/root/big.bin" "$work/tls-server/root/big.bin"
url=http://127.0.0.1:$(cat "$work/server/port")/big.bin
tls_url=https://localhost:$(cat "$work/tls-server/port")/big.bin
ca=$work/tls-server/tls/ca

"$root/tools/wine-session.sh" "$build" sh -c '
  set -eu
  build=$1 url=$2 tls_url=$3 ca=$4 work=$5 samples=$6
  run=$build/windows/wine-run
  trust="$build/windows/bin/trust_test_ca.exe"
  ca_der="Z:$(echo "$ca.der" | tr / \\\\)"
  "$run" "$trust" add "$ca_der"
  trap "\"$run\" \"$trust\" remove \"$ca_der\"" EXIT
  mib() { echo "$1" | awk "{printf \"%.1f\", \$1 / 1048576}"; }
  i=0
  while [ $i -lt "$samples" ]; do
    i=$((i + 1))
    curl_rate=$(curl -s -o "$work/curl.bin" -w "%{speed_download}" "$url")
    curl_tls_rate=$(curl -s --cacert "$ca.pem" -o "$work/curl.bin" -w "%{speed_download}" "$tls_url")
    echo "curl       $(mib "$curl_rate") MiB/s"
    echo "curl https $(mib "$curl_tls_rate") MiB/s"
    "$run" "$build/windows/bin/fetch_benchmark.exe" "$url" \
      "Z:$(echo "$work/job.bin" | tr / \\\\)" "$tls_url" | tr -d "\r" | tee "$work/job.txt"
    cmp -s "$work/job.bin" "$work/server/root/big.bin" || echo "job bytes differ"
    awk -v c="$curl_rate" -v t="$curl_tls_rate" "/MiB\/s/ { for (f = 1; f <= NF; ++f) if (\$(f) == \"MiB/s\") \
      printf \"  %s / curl%s = %.2f\n\", \$1, \$1 ~ /^https/ ? \" https\" : \"\", \
        \$(f - 1) * 1048576 / (\$1 ~ /^https/ ? t : c) }" "$work/job.txt"
  done
' sh "$build" "$url" "$tls_url" "$ca" "$work" "$samples"
