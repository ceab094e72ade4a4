#!/bin/sh
# The main job, shown end to end in a Wine prefix of its own: register the
# package handler, run the administrator's scripts against it, then publish
# a product on a loopback web server and deploy it from a page, with
# pictures of the banner.
#   demo.sh <build folder> <dist folder> <page_host.exe>
set -e
build=${1:-build}
dist=$(cd "${2:-dist}" && pwd)
page_host=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
root=$(cd "$(dirname "$0")/.." && pwd)
export WINE_TEST_PREFIX="$root/$build/demo-prefix"
run="$root/tools/wine-run.sh"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

section() { printf '\n== %s\n' "$1"; }

section "Registering Tarvik.dll"
"$run" regsvr32 /s "$(winpath "$dist/windows-x64/Tarvik.dll")"
echo "  regsvr32 Tarvik.dll: done"

section "Registered classes"
"$run" cscript //nologo "$(winpath "$root/examples/admin.js")"

# Which language module the DLL picked: watch the loader while a script
# creates an object.
language_module() {
  WINEDEBUG=+module "$run" cscript //nologo "$(winpath "$root/examples/admin.js")" 2>&1 >/dev/null |
    sed -n 's/.*mapping PE file L".*\\\([^\\"]*\.nls\)".*/\1/p' | head -n 1
}
section "Language module"
policy='HKCU\Software\Corvane\Netholm\9.00\Locale'
locale='HKLM\Software\Corvane\Netholm\9.00\Locale'
echo "  no locale policy (fallback list): $(language_module)"
"$run" reg add "$locale" /v "Available UI Languages" /d "eng deu" /f >/dev/null
echo "  available eng deu, the user's language: $(language_module)"
"$run" reg add "$policy" /v "Language Search Method" /d 1 /f >/dev/null
"$run" reg add "$policy" /v "Default UI Language" /d deu /f >/dev/null
echo "  policy Default UI Language=deu: $(language_module)"
"$run" reg delete "$policy" /f >/dev/null
"$run" reg delete "$locale" /f >/dev/null

if [ -f "$root/examples/package.js" ]; then
  section "Packaging the example product"
  out="$root/$build/demo-output"
  rm -rf "$out" && mkdir -p "$out"
  "$run" cscript //nologo "$(winpath "$root/examples/package.js")" \
    "$(winpath "$root/examples/product")" "$(winpath "$out")"
fi

if [ -f "$root/examples/install.js" ]; then
  package=$(ls "$out"/*.dpf | head -n 1)
  target="$root/$build/demo-install"
  rm -rf "$target"
  section "Installing the example package"
  "$run" cscript //nologo "$(winpath "$root/examples/install.js")" "$(winpath "$package")" "$(winpath "$target")"
  section "Installing it again: only what its ReplaceType replaces without a newer file is rewritten"
  "$run" cscript //nologo "$(winpath "$root/examples/install.js")" "$(winpath "$package")" "$(winpath "$target")"
fi

wexlor="$dist/windows-x64/Wexlor.dll"
sites='HKLM\Software\Corvane\DeploymentSites'
section "Registering Wexlor.dll and listing the deployment site https://deploy.example.com"
"$run" regsvr32 /s "$(winpath "$wexlor")"
"$run" reg add "$sites" /v "https://deploy.example.com" /d "" /f >/dev/null
page=$(winpath "$root/examples/setup_page.js")
section "A page of https://deploy.example.com scripts the control"
"$run" "$page_host" --url https://deploy.example.com/viewer/setup.html "$page"
section "The same page from another site: the control says it is not safe there"
"$run" "$page_host" --url https://deploy.example.com.other.example/setup.html "$page" || true

# The viewer published on a loopback nginx that sends at most 512 KB a
# second, so that its megabyte of map data takes a moment to come.
server="$root/$build/demo-nginx"
publish="$root/$build/demo-publish"
published="$server/root"
pictures="$root/$build/demo-screenshots"
app="$root/$build/demo-viewer"
viewer="$root/examples/viewer"
product='HKCU\Software\Corvane\VOXL\Ferroview Viewer Web Deployment'
rm -rf "$server" "$publish" "$pictures" "$app"
mkdir -p "$publish" "$pictures" "$app"
stop_server() { sh "$root/testing/nginx/stop.sh" "$server"; }
trap stop_server EXIT
sh "$root/testing/nginx/start.sh" "$server" 512k
address="http://127.0.0.1:$(cat "$server/port")"

# Packages each named manifest of the viewer from <files folder> onto the server.
publish_packages() {
  files=$1
  shift
  for manifest; do
    "$run" cscript //nologo "$(winpath "$root/examples/publish.js")" "$(winpath "$files")" \
      "$(winpath "$published")" "$(winpath "$manifest")"
  done
}
served() {
  (cd "$published" && for f in *; do printf '  served %s, %s bytes\n' "$f" "$(wc -c <"$f")"; done)
}
js_text() { printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g'; }
# What the server sent since the last call.
log_lines=0
fetched() {
  lines=$(wc -l <"$server/access.log")
  got=$(tail -n +"$((log_lines + 1))" "$server/access.log" | sed -n 's/.*"GET \([^ ]*\) [^"]*" \([0-9]*\) \([0-9]*\).*/\1 (\2, \3 bytes)/p' |
        tr '\n' ' ')
  log_lines=$lines
  echo "  fetched: ${got:-nothing}"
}
installed() {
  echo "  installed: $(cd "$app" && find . -type f ! -name '*.lnk' ! -name started.txt | sort | tr '\n' ' ')"
  records=$("$run" reg query "$product" 2>/dev/null | tr -d '\r' | grep '^HKEY' | tail -n +2 |
            sed 's/^.*\\//' | paste -sd , | sed 's/,/, /g')
  echo "  records: $records"
}
# Serves the viewer's page with its values written in and runs it;
# further arguments go to the page host.
viewer_page() {
  version=$1
  shift
  page_file="$publish/setup-$version.js"
  printf 'var server = "%s", applicationPath = "%s", assemblyVersion = "%s";\n' \
    "$address" "$(js_text "$(winpath "$app")")" "$version" >"$page_file"
  cat "$root/examples/viewer_page.js" >>"$page_file"
  "$run" "$page_host" --url https://deploy.example.com/viewer/setup.html --answer-message-boxes "$@" \
    "$(winpath "$page_file")"
  fetched
  installed
}

# Modules for English and German are there: the user's language (English)
# picks the banner's texts, until a policy asks for German.
"$run" reg add "$locale" /v "Available UI Languages" /d "eng deu" /f >/dev/null

section "Publishing the viewer: two packages (the viewer needs the runtime) and its assembly"
cp -r "$viewer/files" "$publish/files-1.0"
head -c 1048576 /dev/urandom >"$publish/files-1.0/maps.dat"
publish_packages "$publish/files-1.0" "$viewer/runtime.dpa" "$viewer/viewer.dpa"
cp "$viewer/viewer.dga" "$published/"
served
section "A page of https://deploy.example.com makes sure the viewer exists"
viewer_page 1.0 --banner-pictures "$(winpath "$pictures/banner-eng")"
section "The same page again: everything is current, nothing is fetched"
viewer_page 1.0

section "Publishing viewer 1.1 and its assembly; the page runs for a user whose policy asks for German"
cp -r "$publish/files-1.0" "$publish/files-1.1"
echo "Version 1.1." >>"$publish/files-1.1/viewer.txt"
sed 's/^ComponentVersion=1.0$/ComponentVersion=1.1/' "$viewer/viewer.dpa" >"$publish/viewer.dpa"
publish_packages "$publish/files-1.1" "$publish/viewer.dpa"
sed -e 's/^AssemblyVersion=1.0$/AssemblyVersion=1.1/' \
    -e '/^\[Viewer\]/,/^$/s/^ComponentVersion=1.0$/ComponentVersion=1.1/' \
    "$viewer/viewer.dga" >"$published/viewer.dga"
served
"$run" reg add "$policy" /v "Language Search Method" /d 1 /f >/dev/null
"$run" reg add "$policy" /v "Default UI Language" /d deu /f >/dev/null
viewer_page 1.1 --banner-pictures "$(winpath "$pictures/banner-deu")"
"$run" reg delete "$policy" /f >/dev/null
"$run" reg delete "$locale" /f >/dev/null
"$run" reg delete "$sites" /f >/dev/null

section "Pictures of the banner during the deployments, in $build/demo-screenshots"
(cd "$pictures" && ls | sed 's/^/  /')

section "Opening the viewer's shortcut: rundll32 runs Wexlor.dll,LaunchShortcut, which checks the product, then starts the target"
"$run" start /wait /unix "$app/Ferroview Viewer.lnk"
tries=0
while [ ! -s "$app/started.txt" ] && [ $tries -lt 50 ]; do sleep 0.2; tries=$((tries + 1)); done
printf '  the target wrote: %s\n' "$(tr -d '\r' <"$app/started.txt" 2>/dev/null)"
fetched

section "Removing the viewer quietly, as its Add/Remove entry would: rundll32 Wexlor.dll,UninstallProduct -QUIET ..."
"$run" rundll32 "$(winpath "$wexlor"),UninstallProduct" -QUIET -HKEYROOT HKCU -PRODUCT \
  Ferroview Viewer Web Deployment
if [ -e "$app/Ferroview Viewer.lnk" ]; then echo "  the shortcut is still there"; else echo "  shortcut: gone"; fi
echo "  files left: $(cd "$app" 2>/dev/null && find . -type f | sort | tr '\n' ' ')"
if "$run" reg query "$product" >/dev/null 2>&1; then
  echo "  the product's records are still there"
else
  echo "  records under $product: gone"
fi
