#!/bin/sh
# Deploys generated products from nginx on loopback through RemoteObject and
# its install thread, against fetching the same packages with curl and
# installing them with the UnPackager alone (a). Every deployment is one
# object with its dependencies: b fetches each package after the one before
# it is installed (sequential), c fetches the next one while the current one
# installs (overlap), by both routes, c also with SHA256 pins. Products: one
# 64 MiB package; 8 packages of about 200 MB; the same 8 through nginx
# limited to <rate> per connection (limit_rate, default 40m: about a
# 40 MB/s link). Samples alternate, every run its own process; prints rates,
# the ratios to a, the time spent waiting for packages and peak memory. Not a
# test: the machine is shared, so read the figures as such.
#   run_deploy_bench.sh [build folder] [samples] [rate]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
samples=${2:-3}
rate=${3:-40m}
work=$build/deploy-bench
win() { echo "Z:$1" | tr / '\\'; }

# make_package <site> <name> <random MB> <random files> <text MB> <text files>
make_package() {
  dir=$work/source/$2
  mkdir -p "$dir"
  [ "$3" = 0 ] || { head -c $(($3 << 20)) /dev/urandom | split -b $((($3 << 20) / $4)) -a 3 - "$dir/r"; }
  [ "$5" = 0 ] || { base64 /dev/urandom | head -c $(($5 << 20)) | split -b $((($5 << 20) / $6)) -a 4 - "$dir/t"; }
  printf '[Packaging]\r\noutputfilename=%s\r\n[%s]\r\nsourcedir=%s\r\ndestdir=$APPDIR$\\%s\r\nfilename=*\r\nComponentVersion=1.0\r\n' \
    "$2" "$2" "$2" "$2" > "$work/source/$2.dpa"
  "$tarvik" pack "$work/source/$2.dpa" -o "$1"
}

# assembly_section <assembly> <name> <dependencies, comma-separated>
assembly_section() {
  printf '[%s]\r\nPackage=%s\r\nComponentVersion=1.0\r\ndestdir=$APPDIR$\\%s\r\nfilename=*\r\n' "$2" "$2" "$2" >> "$1"
  n=0
  for dependency in $(echo "$3" | tr , ' '); do
    n=$((n + 1))
    printf 'DependsOn%d=%s\r\n' "$n" "$dependency" >> "$1"
  done
}

if [ -z "${DEPLOY_BENCH_SESSION:-}" ]; then
  cmake --build "$build/windows" -j4 --target deploy_benchmark
  cmake --build "$build/native" -j4 --target tarvik
  tarvik=$build/native/package-handler/cli/tarvik
  site=$work/server/root
  # The products, made once: package, dependencies, then "MB of random
  # bytes in how many files:MB of text in how many files".
  if [ ! -f "$site/single-pinned.dga" ]; then
    rm -rf "$work/source" "$site"
    mkdir -p "$work/source" "$site"
    printf '[Version]\r\nAssemblyVersion=1\r\n' > "$site/product.dga"
    for package in "viewer:render,help,samples,fonts:12:2:3:40" "render:core,codecs:30:3:2:20" "core::40:1:4:300" \
                   "codecs::50:5:0:0" "help:lang:0:0:10:1000" "lang::2:1:3:60" \
                   "samples::25:4:5:8" "fonts::20:20:0:0"; do
      IFS=: read -r name depends random_mb random_files text_mb text_files <<PACKAGE
$package
PACKAGE
      make_package "$site" "$name" "$random_mb" "$random_files" "$text_mb" "$text_files"
      # The assembly's section stands for the manifest's.
      assembly_section "$site/product.dga" "$name" "$depends"
    done
    printf '[Version]\r\nAssemblyVersion=1\r\n' > "$site/single.dga"
    make_package "$site" single 56 8 8 200
    assembly_section "$site/single.dga" single ""
    for product in product single; do
      cp "$site/$product.dga" "$site/$product-pinned.tmp"
      "$tarvik" pin "$site/$product-pinned.tmp" "$site"
      mv "$site/$product-pinned.tmp" "$site/$product-pinned.dga"
    done
    rm -rf "$work/source"
  fi
  # One server at loopback speed, one at link speed, on the same files.
  mkdir -p "$work/link"
  ln -sfn "$site" "$work/link/root"
  sh "$root/testing/nginx/start.sh" "$work/server"
  sh "$root/testing/nginx/start.sh" "$work/link" "$rate"
  trap 'sh "$root/testing/nginx/stop.sh" "$work/server"; sh "$root/testing/nginx/stop.sh" "$work/link"' EXIT
  # An interrupted run stops nginx too.
  trap 'exit 1' INT TERM
  export WINE_TEST_PREFIX="$build/wineprefix-deploy-bench" DEPLOY_BENCH_SESSION=1
  "$root/tools/wine-session.sh" "$build" sh "$0" "$build" "$samples" "$rate"
  exit
fi

run() { "$root/tools/wine-run.sh" "$@" | tr -d '\r'; }
now() { date +%s.%N; }
site=$work/server/root
loopback=http://127.0.0.1:$(cat "$work/server/port")/
link=http://127.0.0.1:$(cat "$work/link/port")/
bench=$build/windows/bin/deploy_benchmark.exe
app=$work/app
key=DeployBench
# The UnPackager is created through COM, and the sink is marshalled by
# Wexlor's type library.
for dll in Tarvik Wexlor; do run regsvr32 /s "$(win "$build/windows/bin/$dll.dll")"; done
figures=$work/figures.txt
: > "$figures"
rm -f "$work"/installed-*

# Every run of a product must leave the same files: the bytes below the app folder.
check_installed() {
  bytes=$(du -sb "$app" 2>/dev/null | cut -f1)
  [ -f "$work/installed-$product" ] || echo "$bytes" > "$work/installed-$product"
  [ "$bytes" = "$(cat "$work/installed-$product")" ] || { echo "$product $1: installed $bytes bytes"; exit 1; }
}

# deploy <route> <sequential|overlap> <assembly>: one deployment; records
# "<product> <label> <seconds> <peak MiB> <waiting> <rest>" (waiting: from
# each package's fetch report to its first unpack report).
deploy() {
  rm -rf "$app"
  out=$(run "$bench" deploy "$1" "$2" "$base" "$(win "$site/$3.dga")" "$object" "$key" "$(win "$app")")
  line=$(echo "$out" | grep '^deploy [0-9]' || true)
  [ -n "$line" ] || { echo "$product $1 $2 $3: $out"; exit 1; }
  label="b:$1"
  [ "$2" = sequential ] || label="c:$1"
  [ "${3%-pinned}" = "$3" ] || label="$label+pins"
  check_installed "$label"
  echo "$line" | awk -v p="$product" -v l="$label" -v mb="$mb" '{
    printf "  %-16s %6.1f MB/s  %6.2f s  (waiting for packages %.2f s, peak working set %.1f MiB, %d sink calls)\n",
      l, mb / $2, $2, $10, $7, $14; print p, l, $2, $7, $10, $2 - $10 >> "'"$figures"'" }'
  # Where the time of a one-package deployment goes.
  [ "$product" != single ] || echo "$out" | grep '^phases:' | sed 's/^/    /'
}

# a, the yardstick: curl fetches every package, then the UnPackager installs them.
baseline() {
  rm -rf "$app" "$work/fetched"
  mkdir -p "$work/fetched"
  args=""
  for name in $order; do args="$args -o $work/fetched/$name.dpf $base$name.dpf"; done
  start=$(now)
  # shellcheck disable=SC2086
  curl -s --fail $args
  fetched=$(now)
  unpacked=""
  for name in $order; do unpacked="$unpacked $(win "$work/fetched/$name.dpf")"; done
  # shellcheck disable=SC2086
  line=$(run "$bench" unpack "$key" "$(win "$site/$assembly.dga")" "$(win "$app")" $unpacked)
  [ "${line#unpack }" != "$line" ] || { echo "$product baseline: $line"; exit 1; }
  check_installed a
  echo "$line" | awk -v p="$product" -v f="$(echo "$start $fetched" | awk '{ print $2 - $1 }')" -v mb="$mb" '{ t = f + $2;
    printf "  %-16s %6.1f MB/s  %6.2f s  (curl %.2f s %.1f MB/s, unpack %.2f s, peak working set %.1f MiB)\n",
      "a:curl+unpack", mb / t, t, f, mb / f, $2, $7; print p, "a:curl+unpack", t, $7, f, $2 >> "'"$figures"'" }'
  rm -rf "$work/fetched"
}

# use <product>: its packages (dependencies first, as the install thread
# orders them), assembly, object and server.
use() {
  product=$1
  case $product in
    single) order=single assembly=single object=single base=$loopback ;;
    eight) order="core codecs render lang help samples fonts viewer" assembly=product object=viewer base=$loopback ;;
    eight-link) order="core codecs render lang help samples fonts viewer" assembly=product object=viewer base=$link ;;
  esac
  packages=""
  for name in $order; do packages="$packages $site/$name.dpf"; done
  # shellcheck disable=SC2086
  mb=$(du -cbL $packages | tail -1 | awk '{ printf "%.1f", $1 / 1e6 }')
}

for p in single eight eight-link; do use $p; echo "$p: $(echo $order | wc -w) package(s), $mb MB"; done
i=0
while [ $i -lt "$samples" ]; do
  i=$((i + 1))
  for p in single eight eight-link; do
    use $p
    echo "sample $i, $product"
    baseline
    deploy socket sequential "$assembly"
    deploy socket overlap "$assembly"
    deploy socket overlap "$assembly-pinned"
    baseline
    deploy wininet sequential "$assembly"
    deploy wininet overlap "$assembly"
    deploy wininet overlap "$assembly-pinned"
  done
done
rm -rf "$app"

# Medians of the samples, and the ratios to a.
echo "medians (goals: one package c <= 1.1 a; eight packages c <= 1.0 a on loopback, <= 0.8 a at link speed):"
for p in single eight eight-link; do
  use $p
  awk -v p="$p" -v mb="$mb" '
    $1 == p { t[$2] = t[$2] " " $3; w[$2] = w[$2] " " $5; if ($4 > peak[$2]) peak[$2] = $4; labels[$2] = 1 }
    function median(list,   n, v, i, j, x) {
      n = split(list, v, " ")
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { x = v[j]; v[j] = v[j - 1]; v[j - 1] = x }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    END {
      a = median(t["a:curl+unpack"])
      printf "  %s, %s MB\n", p, mb
      n = split("a:curl+unpack b:socket c:socket c:socket+pins b:wininet c:wininet c:wininet+pins", order, " ")
      for (k = 1; k <= n; ++k) {
        l = order[k]; m = median(t[l])
        printf "    %-16s %6.1f MB/s  %6.2f s  %5.2f x a  (%s %.2f s)  peak %.1f MiB\n", l, mb / m, m, m / a,
          l == "a:curl+unpack" ? "curl" : "waiting for packages", median(w[l]), peak[l]
      }
    }' "$figures"
done
