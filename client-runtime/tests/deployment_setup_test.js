// The deployment control as an automation object, the way the launcher and
// an administrator's script create it: without a page or a window.
var failures = 0;
function check(what, actual, expected) {
  if (actual !== expected) {
    WScript.Echo("FAILED: " + what + " is [" + actual + "], not [" + expected + "]");
    failures++;
  }
}

var setup = new ActiveXObject("Wexlor.DeploymentSetup");
check("ProductName", setup.ProductName, "Ferroview");
check("ProductKey", setup.ProductKey, "Ferroview Web Deployment");
check("ComponentUpdateMode", setup.ComponentUpdateMode, 1);
check("DeleteTempFiles", setup.DeleteTempFiles, true);
check("SetupIsComplete", setup.SetupIsComplete, false);
check("TransferPerformanceAsBytesPerSecond", setup.TransferPerformanceAsBytesPerSecond, 0);
check("versioned ProgID", new ActiveXObject("Wexlor.DeploymentSetup.1").ProductName, "Ferroview");
check("second versioned ProgID", new ActiveXObject("Wexlor.DeploymentSetup.2").ProductName, "Ferroview");

var properties = ["ApplicationPath", "DeploymentAssemblyURL", "PackageBaseURL", "ProductName",
                  "ProductKey", "MainMessage", "DeploymentSessionID", "LaunchURL", "Name",
                  "TraceFile"];
for (var i = 0; i < properties.length; i++) {
  setup[properties[i]] = "value of " + properties[i];
  check(properties[i], setup[properties[i]], "value of " + properties[i]);
}
// The install flags, as the saved settings carry them.
var shell = new ActiveXObject("WScript.Shell");
var productKey = "HKCU\\Software\\Corvane\\VOXL\\ScriptInstallFlags";
var flagCases = [[1, true, false, 5], [2, false, true, 10], [0, false, false, 2]];
for (var f = 0; f < flagCases.length; f++) {
  var saved = new ActiveXObject("Wexlor.DeploymentSetup");
  saved.ProductKey = "ScriptInstallFlags";
  saved.DeploymentSessionID = "Case" + f;
  saved.InstallationType = flagCases[f][0];
  saved.PromptForUserPath = flagCases[f][1];
  saved.PromptForApplicationPath = flagCases[f][2];
  saved.SaveDeploymentSettings();
  check("InstallFlags of case " + f,
        shell.RegRead(productKey + "\\DeploymentSession\\Case" + f + "\\InstallFlags"),
        flagCases[f][3]);
}
shell.Run("reg delete \"" + productKey + "\" /f", 0, true);
setup.SupportUninstall = false;
check("SupportUninstall", setup.SupportUninstall, false);
setup.SetupIsComplete = true;
check("SetupIsComplete", setup.SetupIsComplete, true);
setup.LanguageCode = "eng";
check("LanguageCode is a text", typeof setup.LanguageCode, "string");
setup.TransferPerformanceAsBytesPerSecond = 5000;
check("TransferPerformanceAsBytesPerSecond", setup.TransferPerformanceAsBytesPerSecond, 0);
// Without a page there is no browser to close.
setup.CloseBrowser();
setup.SetCorporateColor(255, 255, 255);

if (failures == 0) WScript.Echo("SCRIPT PASSED");
