#!/bin/sh
# The UninstallProduct command through Wine's real rundll32, unattended, in a
# Wine prefix of its own, run as the runtime's Add/Remove entry words it for a
# runtime installed below a folder with blanks: it removes a product; it refuses to remove the
# runtime while a product remains; with none left it unregisters both DLLs,
# drops the runtime's bookkeeping and schedules the loaded Wexlor.dll for
# deletion at restart.
#   uninstall_command_test.sh <wine-run.sh> <prefix> <bin folder>
set -e
run=$1
export WINE_TEST_PREFIX=$2
bin=$3
fail() { echo "FAILED: $*"; exit 1; }
has() { "$run" reg query "$@" >/dev/null 2>&1; }
value() { "$run" reg query "$@" 2>/dev/null | tr -d '\r' | sed -n "s/.*REG_[A-Z_]*[[:space:]]*//p" | head -n 1; }
reg_add() { "$run" reg add "$@" /f >/dev/null 2>&1 || fail "reg add $*"; }
# Runs the runtime entry's quiet command with root "$1" and product "$2".
uninstall() {
  printf '%s -HKEYROOT %s -PRODUCT %s\r\n' "${quiet%% -HKEYROOT *}" "$1" "$2" \
    >"$WINE_TEST_PREFIX/drive_c/uninstall.bat"
  "$run" cmd /c 'C:\uninstall.bat' >/dev/null
}

# The runtime in a folder of the prefix: its removal deletes the files.
"$run" cmd /c exit 0
folder="$WINE_TEST_PREFIX/drive_c/Program Files/Corvane Runtime"
win_folder='C:\Program Files\Corvane Runtime'
rm -rf "$folder"
mkdir -p "$folder"
cp "$bin"/Wexlor.dll "$bin"/Tarvik.dll "$bin"/Wexlor.*.nls "$bin"/Tarvik.*.nls "$folder"/

runtime_entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VOXL.Corvane Component Deployment'
packager='HKCR\CLSID\{50DE7712-57AB-47F2-85CF-DF9BE938FDF1}'
units='HKLM\SOFTWARE\Microsoft\Code Store Database\Distribution Units'
"$run" regsvr32 /s "$win_folder\\Tarvik.dll" || fail "regsvr32 Tarvik returned $?"
# The browser's entry of the downloaded control, to be hidden and removed.
reg_add "$units\\{00000000-0000-0000-0000-000000000000}"
"$run" regsvr32 /s "$win_folder\\Wexlor.dll" || fail "regsvr32 Wexlor returned $?"
clsid=$(value 'HKCR\Wexlor.DeploymentSetup\CLSID' /ve)
[ -n "$clsid" ] || fail "DeploymentSetup not registered"
reg_add "$units\\$clsid"
"$run" regsvr32 /s "$win_folder\\Wexlor.dll"
[ "$(value "$units\\$clsid" /v SystemComponent)" = "0x1" ] || fail "control entry not hidden"
quiet=$(value "$runtime_entry" /v QuietUninstallString)
[ "$quiet" = "rundll32 \"$win_folder\\Wexlor.dll\",UninstallProduct -QUIET -HKEYROOT HKLM -PRODUCT Corvane Component Deployment" ] ||
  fail "runtime's quiet uninstall command is '$quiet'"
echo "  registered, with the runtime's Add/Remove entry"

# A product with one recorded file and an Add/Remove entry.
product='HKCU\Software\Corvane\VOXL\Script Product'
"$run" reg delete "$product" /f >/dev/null 2>&1 || true
echo data >"$folder/recorded.txt"
reg_add "$product" /v "Product Name" /d "Script Product"
reg_add "$product\\Files" /v "$win_folder\\recorded.txt" /d ""
reg_add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VOXL.Script Product' /v DisplayName /d x

# The runtime stays while the product is recorded.
uninstall HKLM "Corvane Component Deployment"
has "HKCR\\CLSID\\$clsid" || fail "runtime removed while a product remains"
[ -f "$folder/Tarvik.dll" ] || fail "Tarvik.dll deleted while a product remains"
echo "  runtime removal refused while a product remains"

uninstall HKCU "Script Product"
[ ! -f "$folder/recorded.txt" ] || fail "recorded file still there"
! has "$product" || fail "product records still there"
! has 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VOXL.Script Product' ||
  fail "product's Add/Remove entry still there"
echo "  product removed"

# Shell bookkeeping: runtime files go, others stay.
usage='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\ModuleUsage'
shared='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDlls'
reg_add "$usage\\C:/Program Files/Corvane Runtime/TARVIK.DLL"
reg_add "$usage\\C:/other/keep.dll"
reg_add "$shared" /v "$win_folder\\Wexlor.dll" /t REG_DWORD /d 2
reg_add "$shared" /v 'C:\other\keep.dll' /t REG_DWORD /d 1

uninstall HKLM "Corvane Component Deployment"
! has "HKCR\\CLSID\\$clsid" || fail "DeploymentSetup still registered"
! has 'HKCR\Wexlor.DeploymentSetup' || fail "Wexlor's ProgID still registered"
! has "$packager" || fail "Tarvik's Packager still registered"
! has "$runtime_entry" || fail "runtime's Add/Remove entry still there"
! has "$units\\$clsid" || fail "control's distribution unit still there"
has "$units\\{00000000-0000-0000-0000-000000000000}" || fail "another distribution unit went"
! has "$usage\\C:/Program Files/Corvane Runtime/TARVIK.DLL" || fail "ModuleUsage entry of Tarvik.dll still there"
has "$usage\\C:/other/keep.dll" || fail "ModuleUsage entry of another file went"
! has "$shared" /v "$win_folder\\Wexlor.dll" || fail "SharedDlls value of Wexlor.dll still there"
has "$shared" /v 'C:\other\keep.dll' || fail "SharedDlls value of another file went"
[ ! -f "$folder/Tarvik.dll" ] || [ -n "$(value 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations | grep -i 'tarvik.dll')" ] ||
  fail "Tarvik.dll neither deleted nor scheduled"
[ ! -f "$folder/Wexlor.eng.nls" ] || fail "Wexlor's language module still there"
"$run" reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null |
  grep -qi 'Corvane Runtime\\Wexlor.dll' || fail "the loaded Wexlor.dll is not scheduled for deletion"
echo "  runtime removed; Wexlor.dll goes at the next restart"
echo "UNINSTALL COMMAND PASSED"
