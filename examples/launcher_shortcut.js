// An administrator's script: saves a product's session and gives it a
// launcher shortcut, which re-checks the product before it starts cmd.exe.
//   cscript //nologo launcher_shortcut.js <application folder> <marker file>
var folder = WScript.Arguments(0);
var marker = WScript.Arguments(1);
var control = new ActiveXObject("Wexlor.DeploymentSetup");
control.ProductName = "Ferroview Launcher Demo";
control.ProductKey = "Ferroview Launcher Demo";
control.DeploymentSessionID = "Demo";
control.InstallationType = 1;  // per user
control.ApplicationPath = folder + "\\";
// No server answers here: the launcher starts the program without a check.
control.DeploymentAssemblyURL = "http://127.0.0.1:1/launcher/demo.dga";
control.SaveDeploymentSettings();
control.CreateShortcut(folder + "\\Launcher Demo.lnk", "C:\\windows\\system32\\cmd.exe",
                       "/c echo started by the launcher>\"" + marker + "\"",
                       "Ferroview Launcher Demo", "", 0);
WScript.Echo("  shortcut: " + folder + "\\Launcher Demo.lnk");
