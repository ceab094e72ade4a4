// A deployment page sets up the control and reads it back.
function check(what, actual, expected) {
  if (actual !== expected) throw new Error(what + " is [" + actual + "], not [" + expected + "]");
}

check("ProductName", control.ProductName, "Ferroview");
check("ProductKey", control.ProductKey, "Ferroview Web Deployment");
check("ComponentUpdateMode", control.ComponentUpdateMode, 1);
check("DeleteTempFiles", control.DeleteTempFiles, true);
check("CanInstallCode", control.CanInstallCode, true);
check("SupportUninstall", control.SupportUninstall, true);
check("SetupIsComplete", control.SetupIsComplete, false);
check("ConnectionTimeout", control.ConnectionTimeout, 0);
check("PackageBaseURL", control.PackageBaseURL, "");
if (control.MainMessage.indexOf("$PRODUCT$") < 0) throw new Error("MainMessage " + control.MainMessage);

control.ProductName = "Viewer Pro";
control.ProductKey = "Viewer Pro Web Deployment";
control.PackageBaseURL = "https://deploy.example.com/packages/";
control.DeploymentAssemblyURL = "https://deploy.example.com/packages/viewer.dga";
control.ApplicationPath = "C:\\Program Files\\Viewer Pro";
control.Organization = "Example Inc";
control.UserDirectory = "C:\\Users\\Me\\Viewer Pro";
control.InstallationType = 1;
control.PromptForUserPath = true;
control.PromptForApplicationPath = false;
control.FullScreenGUI = true;
control.ComponentUpdateMode = 3;
control.ConnectionTimeout = 30;
control.MainMessage = "Setting up $PRODUCT$ for you";
// The script engine turns 0 and 1 into script booleans on the way in.
control.DeleteTempFiles = 0;
control.CanInstallCode = 1;
control.SetCorporateColor(0, 80, 160);

check("ProductName", control.ProductName, "Viewer Pro");
check("ProductKey", control.ProductKey, "Viewer Pro Web Deployment");
check("PackageBaseURL", control.PackageBaseURL, "https://deploy.example.com/packages/");
check("ApplicationPath", control.ApplicationPath, "C:\\Program Files\\Viewer Pro");
check("ComponentUpdateMode", control.ComponentUpdateMode, 3);
check("ConnectionTimeout", control.ConnectionTimeout, 30);
check("MainMessage", control.MainMessage, "Setting up $PRODUCT$ for you");
check("DeleteTempFiles", control.DeleteTempFiles, false);
check("CanInstallCode", control.CanInstallCode, true);

control.LanguageCode = "deu";
host.echo("LanguageCode " + control.LanguageCode);
control.SetupIsComplete = true;
check("SetupIsComplete", control.SetupIsComplete, true);
control.UninstallProduct("Viewer Pro Web Deployment");
host.echo("SCRIPT PASSED");
