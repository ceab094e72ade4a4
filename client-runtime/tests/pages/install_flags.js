// The page chooses who the product is installed for and what the user is
// asked; the saved settings carry the resulting install flags.
var shell = new ActiveXObject("WScript.Shell");
var product = "PageInstallFlags";
var productKey = "HKCU\\Software\\Corvane\\VOXL\\" + product;
var cases = [
  // InstallationType, PromptForUserPath, PromptForApplicationPath, InstallFlags
  [1, false, false, 1],
  [2, false, false, 2],
  [0, false, false, 2],
  [1, true, false, 5],
  [2, false, true, 10],
  [1, true, true, 13],
  [5, 1, 0, 6]
];
for (var i = 0; i < cases.length; i++) {
  control.ProductKey = product;
  control.DeploymentSessionID = "Case" + i;
  control.InstallationType = cases[i][0];
  control.PromptForUserPath = cases[i][1];
  control.PromptForApplicationPath = cases[i][2];
  control.SaveDeploymentSettings();
  var flags = shell.RegRead(productKey + "\\DeploymentSession\\Case" + i + "\\InstallFlags");
  if (flags !== cases[i][3]) {
    throw new Error("case " + i + ": InstallFlags " + flags + ", not " + cases[i][3]);
  }
}
shell.Run("reg delete \"" + productKey + "\" /f", 0, true);
host.echo("SCRIPT PASSED");
