// One step of a deployment page against the test servers, for the page host
// and for cscript. deployment_test.sh fills in the @...@ values and, under
// cscript, creates `control` and `host` in a line before this text.
var step = "@STEP@";
var server = "@SERVER@";      // where this step's assembly is, ending in "/"
var packages = "@PACKAGES@";  // where its packages are, ending in "/"
var app = "@APP@".replace(/\//g, "\\");  // given with "/"
var product = "@PRODUCT@";
var packagePrefix = "@PACKAGE_PREFIX@";  // the start of its package names

var shell = new ActiveXObject("WScript.Shell");
var files = new ActiveXObject("Scripting.FileSystemObject");
var records = "HKCU\\Software\\Corvane\\VOXL\\" + product;
var legacy = "HKCU\\Software\\Corvane\\Netholm\\" + product;
var failures = 0;

function check(what, actual, expected) {
  if (actual !== expected) {
    host.echo("FAILED: " + what + " is [" + actual + "], not [" + expected + "]");
    failures++;
  }
}
function read(key) {
  try {
    return shell.RegRead(key);
  } catch (e) {
    return "none";
  }
}
function content(name) {
  var path = app + "\\" + name;
  return files.FileExists(path) ? files.OpenTextFile(path).ReadAll() : "none";
}
function ensure(object) {
  var exists = control.EnsureThisObjectExists(object, "");
  host.echo("EnsureThisObjectExists " + object + ": " + exists);
  return exists;
}
// The file and the record of an installed component, or nothing of it.
function checkInstalled(object, file, installed) {
  var component = records + "\\Installed Components\\" + object + "\\";
  check(object + " file", content(file), installed ? object + " 1" : "none");
  check(object + " version", read(component + "Version"), installed ? "1.0" : "none");
  check(object + " destination", read(component + "Destination"),
        installed ? app + "\\" + file : "none");
}

var steps = {
  // The assembly, an object with a dependency, then nothing to fetch but
  // the assembly for a version above the local one.
  story: function () {
    control.GetAssembly("");
    check("local assembly", files.FileExists(app + "\\product.dga"), true);
    check("KVB", read(legacy + "\\KVB"), app + "\\product.dga");
    check("Viewer made sure of", ensure("Viewer"), true);
    checkInstalled("Viewer", "viewer.txt", true);
    checkInstalled("Runtime", "runtime.txt", true);
    check("Viewer again", ensure("Viewer"), true);
    control.GetAssembly("1.0");
    control.GetAssembly("0.9");
    control.GetAssembly("1.1");
    check("an object of no package", ensure("Nothing"), false);
  },
  // An error, then a good install in the same page; then an object whose
  // section in the assembly names no files, which installs nothing.
  recover: function () {
    control.GetAssembly("");
    check("an object of no package", ensure("Nothing"), false);
    check("then Viewer", ensure("Viewer"), true);
    checkInstalled("Viewer", "viewer.txt", true);
    check("a hollow object", ensure("Hollow"), false);
    checkInstalled("Hollow", "hollow.txt", false);
  },
  // The packages come from a server that fails.
  fault: function () {
    control.GetAssembly("");
    check("Viewer from a failing server", ensure("Viewer"), false);
    checkInstalled("Viewer", "viewer.txt", false);
    checkInstalled("Runtime", "runtime.txt", false);
  },
  // Packages with no pin, a matching pin, and a pin the server's file misses.
  pins: function () {
    control.GetAssembly("");
    check("Plain without a pin", ensure("Plain"), true);
    checkInstalled("Plain", "plain.txt", true);
    check("Pinned", ensure("Pinned"), true);
    checkInstalled("Pinned", "pinned.txt", true);
    check("Tampered", ensure("Tampered"), false);
    checkInstalled("Tampered", "tampered.txt", false);
  }
};

control.ProductName = "@CAPTION@";
control.ProductKey = product;
control.ApplicationPath = app;
control.UserDirectory = app + "\\User";
control.InstallationType = 1;
control.SupportUninstall = false;
control.DeploymentAssemblyURL = server + "product.dga";
control.PackageBaseURL = packages;
try {
  steps[step]();
} finally {
  shell.Run("reg delete \"" + records + "\" /f", 0, true);
  shell.Run("reg delete \"" + legacy + "\" /f", 0, true);
  // What failed downloads leave in the download folder.
  try {
    files.DeleteFile(files.GetSpecialFolder(2) + "\\voxl\\install\\" + packagePrefix + "*.dpf", true);
  } catch (e) {
    // none was left
  }
}
if (failures == 0) host.echo("SCRIPT PASSED");
