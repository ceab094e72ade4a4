#!/bin/sh
# The main job, shown end to end in a Wine prefix of its own: register the
# package handler, run the administrator's scripts against it.
set -e
build=${1:-build}
dist=$(cd "${2:-dist}" && pwd)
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
  WINEDEBUG=+loaddll "$run" cscript //nologo "$(winpath "$root/examples/admin.js")" 2>&1 >/dev/null |
    sed -n 's/.*Loaded L"\([^"]*\.nls\)".*/\1/p' | head -n 1
}
section "Language module"
policy='HKCU\Software\Corvane\Netholm\9.00\Locale'
echo "  no locale policy (fallback list): $(language_module)"
"$run" reg add 'HKLM\Software\Corvane\Netholm\9.00\Locale' /v "Available UI Languages" /d "eng deu" /f >/dev/null
echo "  available eng deu, the user's language: $(language_module)"
"$run" reg add "$policy" /v "Language Search Method" /d 1 /f >/dev/null
"$run" reg add "$policy" /v "Default UI Language" /d deu /f >/dev/null
echo "  policy Default UI Language=deu: $(language_module)"
"$run" reg delete "$policy" /f >/dev/null
"$run" reg delete 'HKLM\Software\Corvane\Netholm\9.00\Locale' /f >/dev/null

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

page_host="$root/$build/windows/bin/page_host.exe"
if [ -f "$dist/windows-x64/Wexlor.dll" ] && [ -f "$page_host" ]; then
  section "Registering Wexlor.dll and listing the deployment site https://deploy.example.com"
  "$run" regsvr32 /s "$(winpath "$dist/windows-x64/Wexlor.dll")"
  sites='HKLM\Software\Corvane\DeploymentSites'
  "$run" reg add "$sites" /v "https://deploy.example.com" /d "" /f >/dev/null
  page=$(winpath "$root/examples/setup_page.js")
  section "A page of https://deploy.example.com scripts the control"
  "$run" "$page_host" --url https://deploy.example.com/viewer/setup.html "$page"
  section "The same page from another site: the control says it is not safe there"
  "$run" "$page_host" --url https://deploy.example.com.other.example/setup.html "$page" || true
  "$run" reg delete "$sites" /f >/dev/null
fi

# A launcher shortcut run like a user's double click, then the product removed
# quietly as its Add/Remove entry would.
launcher_shortcut_and_quiet_removal() {
  wexlor="$dist/windows-x64/Wexlor.dll"
  [ -f "$wexlor" ] || return 0
  "$run" regsvr32 /s "$(winpath "$wexlor")"
  app="$root/$build/demo-launcher"
  rm -rf "$app" && mkdir -p "$app"
  product='HKCU\Software\Corvane\VOXL\Ferroview Launcher Demo'
  section "A launcher shortcut for the product Ferroview Launcher Demo"
  "$run" cscript //nologo "$(winpath "$root/examples/launcher_shortcut.js")" "$(winpath "$app")" \
    "$(winpath "$app/started.txt")"
  section "Opening the shortcut: rundll32 runs Wexlor.dll,LaunchShortcut, which starts the target"
  "$run" start /wait /unix "$app/Launcher Demo.lnk"
  tries=0
  while [ ! -s "$app/started.txt" ] && [ $tries -lt 50 ]; do sleep 0.2; tries=$((tries + 1)); done
  printf '  the target wrote: %s\n' "$(tr -d '\r' <"$app/started.txt" 2>/dev/null)"
  section "Removing the product quietly: rundll32 Wexlor.dll,UninstallProduct -QUIET ..."
  "$run" rundll32 "$(winpath "$wexlor"),UninstallProduct" -QUIET -HKEYROOT HKCU -PRODUCT \
    Ferroview Launcher Demo
  if [ -e "$app/Launcher Demo.lnk" ]; then echo "  the shortcut is still there"; else echo "  shortcut: gone"; fi
  if "$run" reg query "$product" >/dev/null 2>&1; then
    echo "  the product's records are still there"
  else
    echo "  records under $product: gone"
  fi
}
launcher_shortcut_and_quiet_removal
