// Installs a package with Tarvik.UnPackager and shows what it wrote and
// recorded. Run it twice: the second run rewrites only what is newer.
//   cscript //nologo examples\install.js <package path> <install dir>
var args = WScript.Arguments;
if (args.length < 2) {
  WScript.Echo("usage: cscript //nologo install.js <package path> <install dir>");
  WScript.Quit(2);
}
var packagePath = args(0);
var installDir = args(1);
var product = "ExampleProduct";  // records under HKCU\Software\Corvane\VOXL\ExampleProduct

var fso = new ActiveXObject("Scripting.FileSystemObject");
var shell = new ActiveXObject("WScript.Shell");
var temp = fso.GetSpecialFolder(2).Path;
var trace = temp + "\\example-install-trace.txt";
if (fso.FileExists(trace)) fso.DeleteFile(trace);

function readText(path) {
  if (!fso.FileExists(path)) return "";
  var file = fso.OpenTextFile(path, 1);
  var text = file.AtEndOfStream ? "" : file.ReadAll();
  file.Close();
  return text;
}

var unpackager = new ActiveXObject("Tarvik.UnPackager");
unpackager.SetEventsSink(new ActiveXObject("Tarvik.KELDEvents"));  // or leave it out: no sink
unpackager.AppDir = installDir;
unpackager.ProductKey = product;
unpackager.InstallFlags = 1;      // per user: records and directives under HKEY_CURRENT_USER
unpackager.TraceFile = trace;     // one line pair for every file written
try {
  unpackager.TestUnPackageFile(packagePath);  // finds files in use, writes nothing
  unpackager.UnPackageFile(packagePath);
} catch (e) {
  WScript.Echo("Installation failed: 0x" + (e.number + 0x100000000).toString(16));
  WScript.Quit(1);
}

WScript.Echo("Written by this run:");
var written = 0;
var lines = readText(trace).split("\r\n");
for (var i = 0; i < lines.length; i++) {
  var match = /^File: (.*), File handle:/.exec(lines[i]);
  if (match) {
    WScript.Echo("  " + match[1]);
    written++;
  }
}
if (written == 0) WScript.Echo("  nothing: every installed file is as new as the package's");

// The folder listing comes from cmd's dir: Wine's file collections cannot be
// enumerated from script.
function runToText(command, path) {
  shell.Run("cmd /c " + command + " > \"" + path + "\"", 0, true);
  return readText(path);
}
WScript.Echo("Files in " + installDir + ":");
var files = runToText("dir /s /b /a-d \"" + installDir + "\"", temp + "\\example-install-files.txt");
WScript.Echo("  " + files.replace(/\r\n$/, "").split("\r\n").join("\n  "));

// Installed Components, Registry Entries, Files (shortcuts), Directories,
// File Types: the records an uninstall works from.
WScript.Echo("Records:");
WScript.Echo(runToText("reg query \"HKCU\\Software\\Corvane\\VOXL\\" + product + "\" /s",
                      temp + "\\example-install-records.txt"));
