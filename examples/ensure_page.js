// A deployment page that makes sure the viewer exists: it fetches the
// product's assembly, then the viewer with what it needs. The server's
// address, the application directory and the assembly version the page
// asks for come from the environment.
//   page_host --url <page address> ensure_page.js
var shell = new ActiveXObject("WScript.Shell");
var server = shell.ExpandEnvironmentStrings("%VIEWER_SERVER%");
control.ProductName = "Ferroview Viewer";
control.ProductKey = "Ferroview Viewer Web Deployment";
control.InstallationType = 1;  // per user
control.ApplicationPath = shell.ExpandEnvironmentStrings("%VIEWER_APP_DIR%");
control.PackageBaseURL = server + "/";
control.DeploymentAssemblyURL = server + "/viewer.dga";
control.GetAssembly(shell.ExpandEnvironmentStrings("%VIEWER_ASSEMBLY_VERSION%"));
host.echo("  viewer exists: " + control.EnsureThisObjectExists("Viewer", ""));
var components = "HKCU\\Software\\Corvane\\VOXL\\" + control.ProductKey + "\\Installed Components\\";
var names = ["Viewer", "Runtime"];
for (var i = 0; i < names.length; i++) {
  host.echo("  recorded " + names[i] + " " +
            control.GetRegistryValueAsString(components + names[i] + "\\Version"));
}
