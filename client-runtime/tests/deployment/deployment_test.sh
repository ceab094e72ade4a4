#!/bin/sh
# Deployment from a page against nginx, in the page host or under cscript:
# publishes packages and an assembly (with pins) on nginx and the TLS nginx,
# runs each step of deployment.js with a control of its own, answers the
# control's message boxes, and checks what the servers were asked and what
# the boxes said.
#   deployment_test.sh <wine-run> page|cscript <page_host.exe> <answer_boxes.exe>
#                      <nginx folder> <TLS nginx folder> <misbehaving server folder>
#                      <scratch folder>
set -u
run=$1 mode=$2 page_host=$3 answer_boxes=$4 nginx=$5 tls=$6 faults=$7 work=$8
here=$(cd "$(dirname "$0")" && pwd)
id=deployment_${mode}_$$
root=$nginx/root/$id
tls_root=$tls/root/$id
nginx_url=http://127.0.0.1:$(cat "$nginx/port")/$id
tls_url=https://localhost:$(cat "$tls/port")/$id
faults_url=http://127.0.0.1:$(cat "$faults/port")
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
cleanup() { rm -rf "$root" "$tls_root" "$work"; }
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$work/source" "$root" "$tls_root"

# One package per component, each with one file for the application folder.
# The packages' names hold the run's id, so that what the downloads leave
# behind is this run's alone.
components="Runtime Viewer Plain Pinned Tampered Hollow"
manifests=""
for component in $components; do
  name=$(echo "$component" | tr 'A-Z' 'a-z')
  printf '%s 1' "$component" >"$work/source/$name.txt"
  printf '[Packaging]\r\noutputfilename=%s_%s.dpf\r\n[%s]\r\nsourcedir=$APPDIR$\r\ndestdir=$APPDIR$\r\nfilename=%s.txt\r\nComponentVersion=1.0\r\nPer-User=1\r\n' \
    "$id" "$name" "$component" "$name" >"$work/source/$name.dpa"
  manifests="$manifests $(windows_path "$work/source/$name.dpa")"
done
# shellcheck disable=SC2086
"$run" cscript //nologo "$(windows_path "$here/publish.js")" "$(windows_path "$work/source")" \
  "$(windows_path "$root")" $manifests | grep -q PUBLISHED || { echo "FAILED: packaging"; exit 1; }

digest() { sha256sum "$1" | cut -d' ' -f1; }
pinned=$(digest "$root/${id}_pinned.dpf")
tampered_package=$root/${id}_tampered.dpf
tampered_pin=$(digest "$tampered_package")
# One byte of the served file changes after its pin was taken.
[ "$(tail -c 1 "$tampered_package")" = X ] && other=Y || other=X
size=$(wc -c <"$tampered_package")
printf '%s' "$other" | dd of="$tampered_package" bs=1 seek=$((size - 1)) conv=notrunc 2>/dev/null
tampered=$(digest "$tampered_package")
[ "$tampered" != "$tampered_pin" ] || fail "the served package did not change"

section() {  # component, file name, extra lines
  printf '[%s]\r\nPackage=%s_%s\r\nComponentVersion=1.0\r\ndestdir=$APPDIR$\r\nfilename=%s.txt\r\n%b' \
    "$1" "$id" "$2" "$2" "$3"
}
{
  printf '[Version]\r\nAssemblyVersion=1.0\r\n'
  section Viewer viewer 'DependsOn1=Runtime\r\n'
  section Runtime runtime ''
  section Plain plain ''
  section Pinned pinned "SHA256=$pinned\r\n"
  section Tampered tampered "SHA256=$tampered_pin\r\n"
  # Replaces the package's own section: no files to install.
  printf '[Hollow]\r\nPackage=%s_hollow\r\nComponentVersion=1.0\r\nDependsOn1=Runtime\r\n' "$id"
} >"$root/product.dga"

# Runs one step with its assembly at <assembly url> and packages at
# <package url>; leaves its output in $work/<step>.out and the boxes' texts
# in $work/<step>.boxes.
run_step() {
  step=$1 script=$2 assembly_url=$3 package_url=$4
  folder=$work/$step
  mkdir -p "$folder"
  caption=Deployment_${id}_$step
  page=$folder/page.js
  { [ "$mode" = cscript ] &&
      echo 'var control = new ActiveXObject("Wexlor.DeploymentSetup"), host = { echo: function (t) { WScript.Echo(t); } };'
    sed -e "s|@STEP@|$script|" -e "s|@SERVER@|$assembly_url/|" -e "s|@PACKAGES@|$package_url/|" \
        -e "s|@APP@|$(windows_path "$folder/app" | tr '\\' /)|" \
        -e "s|@PRODUCT@|Deployment.$id.$step|" -e "s|@PACKAGE_PREFIX@|${id}_|" -e "s|@CAPTION@|$caption|" "$here/deployment.js"
  } >"$page"
  "$run" "$answer_boxes" "$caption" "$(windows_path "$folder/stop")" 150 >"$work/$step.boxes" &
  answering=$!
  if [ "$mode" = page ]; then
    sh "$here/../page_test.sh" "$run" "$page_host" 0 "SCRIPT PASSED" https://deploy.example.com \
      --url https://deploy.example.com/setup.html "$(windows_path "$page")" >"$work/$step.out" 2>&1
  else
    "$run" cscript //nologo "$(windows_path "$page")" >"$work/$step.out" 2>&1
  fi
  touch "$folder/stop"
  wait $answering
  sed "s/^/$step: /" "$work/$step.out" "$work/$step.boxes"
  tr -d '\r' <"$work/$step.out" | grep -qx "SCRIPT PASSED" || fail "step $step did not pass"
}
boxes() { tr -d '\r' <"$work/$1.boxes" | sed -n 's/^message box: //p'; }
# The requests that nginx (or the TLS nginx with "tls") logged for <folder>
# of this run, as "<method> <path> <status>".
requests() {
  log=$nginx/access.log
  [ $# = 2 ] && log=$tls/access.log
  awk -v p=" /$id/$1/" 'index($0, p) { print $6, $7, $9 }' "$log" | tr -d '"'
}

for step in story pins recover; do
  mkdir -p "$root/$step"
  ln "$root"/*.dpf "$root/product.dga" "$root/$step/"
  run_step $step $step "$nginx_url/$step" "$nginx_url/$step"
done
# The story again, over https from the assembly to the last package.
mkdir -p "$tls_root/https"
ln "$root"/*.dpf "$root/product.dga" "$tls_root/https/"
run_step https story "$tls_url/https" "$tls_url/https"
for step in story https; do
  expected="GET /$id/$step/product.dga 200
GET /$id/$step/${id}_runtime.dpf 200
GET /$id/$step/${id}_viewer.dpf 200
GET /$id/$step/product.dga 200"
  # shellcheck disable=SC2046
  actual=$(requests $step $([ $step = https ] && echo tls))
  [ "$actual" = "$expected" ] || fail "$step requests were [$actual], not [$expected]"
  # One box, the control's own, for the object of no package.
  [ "$(boxes $step | wc -l)" = 1 ] && boxes $step | grep -qw Nothing ||
    fail "$step message boxes were [$(boxes $step)]"
done
# The box of the object of no package, and the hollow one's as every
# failed download inside an ensure shows it: by the download, then by the ensure.
[ "$(boxes recover | wc -l)" = 3 ] && boxes recover | grep -aqw Nothing &&
  boxes recover | grep -aF "${id}_hollow" | grep -aqw Hollow ||
  fail "recover message boxes were [$(boxes recover)]"
for part in "${id}_tampered.dpf" "$tampered_pin" "$tampered"; do
  boxes pins | grep -qF "$part" || fail "no message box names $part: [$(boxes pins)]"
done

mkdir -p "$root/fault"
cp "$root/product.dga" "$root/fault/"
for fault in not-found short-close reset; do
  run_step "$fault" fault "$nginx_url/fault" "$faults_url/$fault/$id"
  # The first package, the dependency, is the one that fails.
  boxes "$fault" | grep -qF "${id}_runtime.dpf" ||
    fail "$fault: no message box names the package: [$(boxes "$fault")]"
done

# The assembly over https, the packages from a server whose certificate
# does not check out: a box that names the server and the reason (in either
# language), and no dialog on the way.
mkdir -p "$tls_root/fault"
cp "$root/product.dga" "$tls_root/fault/"
for certificate in "untrusted|certification authority|Zertifizierungsstelle" "other-name|another name|anderen Namen" \
    "expired|expired|abgelaufen"; do
  name=${certificate%%|*} reason=${certificate#*|}
  server=localhost:$(cat "$tls/port.$name")
  run_step "$name" fault "$tls_url/fault" "https://$server/$id/fault"
  boxes "$name" | grep -aF " $server " | grep -aE "$reason" | grep -qaF "${id}_runtime.dpf" ||
    fail "$name: no message box names $server, $reason and the package: [$(boxes "$name")]"
done

[ $failures = 0 ] && echo "DEPLOYMENT PASSED"
