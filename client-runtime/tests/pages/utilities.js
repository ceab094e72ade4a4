// A deployment page reads what an earlier page left in the browser and
// tests the registry through the control's script utilities.
function check(what, actual, expected) {
  if (actual !== expected) throw new Error(what + " is [" + actual + "], not [" + expected + "]");
}

host.putBrowserProperty("handoff", "from the first page");
host.putBrowserProperty("count", 42);
check("handoff", control.GetBrowserProperty("handoff"), "from the first page");
check("count", control.GetBrowserProperty("count"), "");
check("missing", control.GetBrowserProperty("missing"), "");

check("HKLM\\Software", control.DoesRegistryKeyExist("HKLM\\Software"), true);
check("hklm\\Software", control.DoesRegistryKeyExist("hklm\\Software"), false);
var refused = false;
try {
  control.DoesRegistryKeyExist("Software");
} catch (e) {
  refused = true;
}
check("a key without a backslash refused", refused, true);

var version = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\CurrentVersion";
check("CurrentVersion as text", control.GetRegistryValueAsString(version).length > 0, true);
check("CurrentVersion as a number", control.GetRegistryValueAsLong(version) > 0, true);
host.echo("SCRIPT PASSED");
