// A deployment page that makes sure the viewer exists: it fetches the
// product's assembly when the page asks for a newer one than the local copy,
// then the viewer with what it needs, and gives the user a launcher
// shortcut. The server writes the page's values in front of this text:
//   var server = "http://<host>:<port>", applicationPath = "C:\\...",
//       assemblyVersion = "1.0";
// The page host runs it as a browser would: page_host --url <page address> <page>
control.ProductName = "Ferroview Viewer";
control.ProductKey = "Ferroview Viewer Web Deployment";
control.DeploymentSessionID = "Demo";
control.InstallationType = 1;  // per user
control.ApplicationPath = applicationPath;
control.PackageBaseURL = server + "/";
control.DeploymentAssemblyURL = server + "/viewer.dga";
control.SetCorporateColor(0, 80, 160);
control.GetAssembly(assemblyVersion);
host.echo("  viewer exists: " + control.EnsureThisObjectExists("Viewer", ""));
control.SetupIsComplete = true;
control.SaveDeploymentSettings();
// The launcher checks the product against the server before it starts cmd.
control.CreateShortcut(applicationPath + "\\Ferroview Viewer.lnk", "C:\\windows\\system32\\cmd.exe",
                       "/c echo started by the launcher>\"" + applicationPath + "\\started.txt\"",
                       "Ferroview Viewer", "", 0);
var components = "HKCU\\Software\\Corvane\\VOXL\\" + control.ProductKey + "\\Installed Components\\";
var names = ["Viewer", "Runtime"];
for (var i = 0; i < names.length; i++) {
  host.echo("  recorded " + names[i] + " " +
            control.GetRegistryValueAsString(components + names[i] + "\\Version"));
}
