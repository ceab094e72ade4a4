#!/bin/sh
# regsvr32 registers Wexlor.dll's DeploymentSetup control, its type library
# and the default product's document type; regsvr32 /u removes the control
# and the library and leaves the document keys. Uses a Wine prefix of its own.
#   registration_test.sh <wine-run.sh> <prefix> <Wexlor.dll> <Tarvik.dll>
set -e
run=$1
export WINE_TEST_PREFIX=$2
dll=$(printf 'Z:%s' "$3" | tr / '\\')
tarvik=$(printf 'Z:%s' "$4" | tr / '\\')
fail() { echo "FAILED: $*"; exit 1; }
has() { "$run" reg query "$@" >/dev/null 2>&1; }
value() { "$run" reg query "$@" 2>/dev/null | tr -d '\r' | sed -n "s/.*REG_SZ[[:space:]]*//p" | head -n 1; }
expect() {  # expect <what> <actual> <expected>
  [ "$2" = "$3" ] || fail "$1 is '$2', not '$3'"
}

library='HKCR\TypeLib\{F51CE2CC-C3F4-42D7-A581-B58CF4FB2B23}'
sink='HKCR\Interface\{A820128F-BA7A-4095-9793-105017ACC3DE}'
"$run" regsvr32 /s "$tarvik" || fail "regsvr32 Tarvik returned $?"
"$run" regsvr32 /s "$dll" || fail "regsvr32 returned $?"

expect "type library help string" "$(value "$library\\1.0" /ve)" "Wexlor 1.0 Type Library"
progid='HKCR\Wexlor.DeploymentSetup'
clsid=$(value "$progid\\CLSID" /ve)
[ -n "$clsid" ] || fail "Wexlor.DeploymentSetup names no class"
expect "version-independent description" "$(value "$progid" /ve)" "Corvane Deployment Setup"
expect "CurVer" "$(value "$progid\\CurVer" /ve)" "Wexlor.DeploymentSetup.1"
for versioned in 1 2; do
  expect "Wexlor.DeploymentSetup.$versioned description" "$(value "$progid.$versioned" /ve)" \
    "Corvane Component Deployment"
  expect "Wexlor.DeploymentSetup.$versioned class" "$(value "$progid.$versioned\\CLSID" /ve)" "$clsid"
done
key="HKCR\\CLSID\\$clsid"
expect "class description" "$(value "$key" /ve)" "Corvane Component Deployment"
expect "ProgID" "$(value "$key\\ProgID" /ve)" "Wexlor.DeploymentSetup.1"
expect "VersionIndependentProgID" "$(value "$key\\VersionIndependentProgID" /ve)" "Wexlor.DeploymentSetup"
expect "InprocServer32" "$(value "$key\\InprocServer32" /ve)" "$dll"
expect "ThreadingModel" "$(value "$key\\InprocServer32" /v ThreadingModel)" "Apartment"
expect "TypeLib" "$(value "$key\\TypeLib" /ve)" "{F51CE2CC-C3F4-42D7-A581-B58CF4FB2B23}"
expect "ToolboxBitmap32" "$(value "$key\\ToolboxBitmap32" /ve)" "$dll, 106"
expect "MiscStatus" "$(value "$key\\MiscStatus" /ve)" "0"
expect "MiscStatus\\1" "$(value "$key\\MiscStatus\\1" /ve)" "131473"
expect "Version" "$(value "$key\\Version" /ve)" "1.0"
has "$key\\Control" || fail "Control key missing"
has "$key\\Programmable" || fail "Programmable key missing"
echo "  DeploymentSetup: registered as a control, $clsid"

check_documents() {
  expect ".fad" "$(value 'HKCR\.fad' /ve)" "PLWM.ActiveDocument"
  expect ".fad Content Type" "$(value 'HKCR\.fad' /v 'Content Type')" "application/ferroview-d-fad"
  expect "document description" "$(value 'HKCR\PLWM.ActiveDocument' /ve)" "Ferroview Active Document"
  expect "document Content Type" "$(value 'HKCR\PLWM.ActiveDocument' /v 'Content Type')" \
    "application/ferroview-d-fad"
  expect "document class" "$(value 'HKCR\PLWM.ActiveDocument\CLSID' /ve)" \
    "{5951093E-FDC3-43B9-88E9-C02D6B81D184}"
  expect "document icon" "$(value 'HKCR\PLWM.ActiveDocument\DefaultIcon' /ve)" "$dll,1"
  has 'HKCR\PLWM.ActiveDocument\DocObject' || fail "DocObject key missing"
  expect "MIME extension" \
    "$(value 'HKCR\MIME\Database\Content Type\application/ferroview-d-fad' /v Extension)" ".fad"
}
check_documents
echo "  default document type: registered"

sa_key='HKCR\CLSID\{2A3A389C-D3B3-4179-BBA1-B3146A1F8104}'
sa_app='HKCR\AppID\{E91807E9-551A-4971-BC6E-83A0CC26D85A}'
expect "DeploymentSetupSA ThreadingModel" "$(value "$sa_key\\InprocServer32" /v ThreadingModel)" "Both"
expect "DeploymentSetupSA AppID" "$(value "$sa_key" /v AppID)" "{E91807E9-551A-4971-BC6E-83A0CC26D85A}"
has "$sa_app" /v DllSurrogate || fail "DllSurrogate missing"
expect "RemoteObject ThreadingModel" \
  "$(value 'HKCR\CLSID\{AED49E84-1FF4-405D-AB28-76A93080CC4D}\InprocServer32' /v ThreadingModel)" "Apartment"
echo "  DeploymentSetupSA: free-threaded, runs in the surrogate; RemoteObject: apartment"

"$run" regsvr32 /u /s "$dll" || fail "regsvr32 /u returned $?"
has "$library" && fail "type library left registered"
for name in Wexlor.DeploymentSetup Wexlor.DeploymentSetup.1 Wexlor.DeploymentSetup.2; do
  has "HKCR\\$name" && fail "$name left"
done
has "$key" && fail "class key left"
has "$sa_app" && fail "DeploymentSetupSA's AppID left"
check_documents
echo "unregistered: the control and its library gone, the document keys kept"
# The progress sink is Tarvik's interface: it stays usable while Tarvik is registered.
has "$sink\\TypeLib" || fail "IKELDEvents lost its registration with Wexlor's library"
expect "IKELDEvents library" "$(value "$sink\\TypeLib" /ve)" "{612A806F-6471-4898-86B2-21C48686029C}"
"$run" regsvr32 /u /s "$tarvik"
echo "IKELDEvents: still Tarvik's"
