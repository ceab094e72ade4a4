// Saves, loads and exports the settings of Wexlor.DeploymentSetup.
//   cscript //nologo session_methods_test.js <bin folder> <scratch folder>
// Wine's cscript prints nothing for an uncaught error, so errors are caught.
try {
var tmp = WScript.Arguments(1);
var shell = new ActiveXObject("WScript.Shell");
var product = "SessionMethodsScript";
var session = "HKCU\\Software\\Corvane\\VOXL\\" + product + "\\DeploymentSession\\Branch\\";

function check(condition, what) {
  if (!condition) throw new Error(what);
}
function removeProduct() {
  shell.Run("reg delete \"HKCU\\Software\\Corvane\\VOXL\\" + product + "\" /f", 0, true);
}

removeProduct();
var control = new ActiveXObject("Wexlor.DeploymentSetup");
control.ProductKey = product;
control.DeploymentSessionID = "Branch";
control.ProductName = "Viewer Suite";
control.PackageBaseURL = "http://server/packages/";
control.ApplicationPath = "c:\\apps\\viewer";
control.Organization = "Branch Office";
control.ConnectionTimeout = 4500;
control.SupportUninstall = false;
control.SaveDeploymentSettings();
check(shell.RegRead(session + "InstallDir") === "c:\\apps\\viewer", "InstallDir saved");
check(shell.RegRead(session + "ConnectionTimeout") === 4500, "ConnectionTimeout saved");
control.SetProperty("Colour", "blue");
check(control.GetProperty("Colour") === "blue", "free value read back");
check(control.GetProperty("Missing") === "", "a missing free value is empty");

var path = tmp + "\\branch.fad";
control.WriteSettingsToFile(path);

var loaded = new ActiveXObject("Wexlor.DeploymentSetup");
loaded.ReadSettingsFromFile(path);
check(loaded.ProductKey === product, "product key from the file");
check(loaded.DeploymentSessionID === "Branch", "session from the file");
check(loaded.ProductName === "Viewer Suite", "product name from the session");
check(loaded.PackageBaseURL === "http://server/packages/", "PackageBaseURL loaded");
check(loaded.ApplicationPath === "c:\\apps\\viewer", "ApplicationPath loaded");
check(loaded.ConnectionTimeout === 4500, "ConnectionTimeout loaded");
check(loaded.SupportUninstall === false, "SupportUninstall loaded");
check(loaded.GetProperty("Colour") === "blue", "free value of the loaded session");

var fresh = new ActiveXObject("Wexlor.DeploymentSetup");
fresh.LoadSettings(product, "Branch");
check(fresh.ProductName === "Viewer Suite", "LoadSettings reads the session");
fresh.LoadSettings(product, "Absent");
check(fresh.ProductName === "" && fresh.PackageBaseURL === "", "an absent session empties strings");
removeProduct();
WScript.Echo("SCRIPT PASSED");
} catch (e) {
  WScript.Echo("FAILED: " + e.message + " (" + e.number + ")");
}
