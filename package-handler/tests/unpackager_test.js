// Packages a small product and installs it with Tarvik.UnPackager, twice,
// then feeds the installer packages that it must refuse.
//   cscript //nologo unpackager_test.js <bin folder> <scratch folder>
var fso = new ActiveXObject("Scripting.FileSystemObject");
var shell = new ActiveXObject("WScript.Shell");
var scratch = WScript.Arguments(1) + "\\run" + Math.floor(Math.random() * 1e9);
var product = "UnpackScript." + Math.floor(Math.random() * 1e9);
var records = "HKCU\\Software\\Corvane\\VOXL\\" + product + "\\";
var settingsKey = "Software\\DeploymentTests\\" + product;

function check(condition, what) {
  if (!condition) throw new Error("FAILED: " + what);
}
function write(path, text) {
  makeFolders(fso.GetParentFolderName(path));
  var file = fso.CreateTextFile(path, true);
  file.Write(text);
  file.Close();
}
function read(path) {
  var file = fso.OpenTextFile(path, 1);
  var text = file.AtEndOfStream ? "" : file.ReadAll();
  file.Close();
  return text;
}
function makeFolders(path) {
  var parent = fso.GetParentFolderName(path);
  if (parent && !fso.FolderExists(parent)) makeFolders(parent);
  if (!fso.FolderExists(path)) fso.CreateFolder(path);
}
function regRead(path) {
  try { return shell.RegRead(path); } catch (e) { return "<missing>"; }
}
// A value whose name holds backslashes, which RegRead cannot address: from
// the listing of reg.exe, "<name>    REG_SZ    <data>".
function regReadNamed(key, name) {
  var listingPath = scratch + "\\reg-query.txt";
  shell.Run("cmd /c reg query \"HKCU\\" + key + "\" > \"" + listingPath + "\"", 0, true);
  var listing = read(listingPath);
  var lines = listing.split(/\r?\n/);
  for (var i = 0; i < lines.length; i++) {
    var at = lines[i].indexOf(name + "    REG_SZ");
    if (at >= 0 && lines[i].substring(0, at).replace(/ /g, "") == "") {
      return lines[i].substring(at + name.length + "    REG_SZ".length).replace(/^ +/, "");
    }
  }
  return "<missing>";
}

function main() {
  makeFolders(scratch + "\\src\\program\\bin");
  makeFolders(scratch + "\\out");
  write(scratch + "\\src\\readme.txt", "read me");
  write(scratch + "\\src\\license.txt", "license");
  write(scratch + "\\src\\program\\viewer.txt", "viewer");
  write(scratch + "\\src\\program\\bin\\viewer.ini", "[viewer]");
  write(scratch + "\\src\\demo.dpa",
        "[Packaging]\r\noutputfilename=demo.dpf\r\n" +
        "[Version]\r\nComponentVersion=1.0.0.0\r\n" +
        "[Readme]\r\nsourcedir=$APPDIR$\r\ndestdir=$APPDIR$\r\nfilename=readme.txt\r\n" +
        "[Settings]\r\nregroot=HKCU\r\nkey=" + settingsKey + "\r\nname=Home\r\nvalue=$APPDIR$\r\n" +
        "createshortcut=$APPDIR$\\Viewer.lnk\r\nTarget=$APPDIR$\\viewer.txt\r\n" +
        "[License]\r\nsourcedir=$APPDIR$\r\ndestdir=$APPDIR$\r\nfilename=license.txt\r\nReplaceType=1\r\n" +
        "[Program]\r\nsourcedir=$APPDIR$\\program\r\ndestdir=$APPDIR$\r\nfilename=*.*\r\n");

  var packager = new ActiveXObject("Tarvik.Packager");
  packager.SilentOperation = true;
  packager.AppDir = scratch + "\\src";
  packager.OutputDir = scratch + "\\out";
  packager.DoPackagingFromDPA(scratch + "\\src\\demo.dpa");
  check(packager.LastErrorNumber == 0, "packaging: " + packager.LastErrorText);
  var pkg = scratch + "\\out\\demo.dpf";

  var app = scratch + "\\app";
  function install(traceName) {
    var unpackager = new ActiveXObject("Tarvik.UnPackager");
    check(unpackager.InstallFlags == 2, "InstallFlags default");
    check(unpackager.DeleteTempFiles === true, "DeleteTempFiles default");
    unpackager.SetEventsSink(new ActiveXObject("Tarvik.KELDEvents"));
    unpackager.AppDir = app + "\\";
    unpackager.ProductKey = product;
    unpackager.InstallFlags = 1;  // per user: records and directives under HKCU
    unpackager.TraceFile = scratch + "\\" + traceName;
    unpackager.TestUnPackageFile(pkg);
    check(!fso.FileExists(app + "\\readme.txt") || traceName != "first.txt", "test run wrote");
    unpackager.UnPackageFile(pkg);
    return fso.FileExists(scratch + "\\" + traceName) ? read(scratch + "\\" + traceName) : "";
  }

  var first = install("first.txt");
  check(read(app + "\\readme.txt") == "read me", "readme installed");
  check(read(app + "\\license.txt") == "license", "license installed");
  check(read(app + "\\viewer.txt") == "viewer", "wildcard entry installed");
  check(read(app + "\\bin\\viewer.ini") == "[viewer]", "wildcard subdirectory installed");
  check(fso.FileExists(app + "\\Viewer.lnk"), "shortcut saved");
  check(regRead("HKCU\\" + settingsKey + "\\Home") == app, "registry directive");
  check(regRead(records + "Installed Components\\Readme\\FileName") == "readme.txt", "readme record");
  check(regRead(records + "Installed Components\\Readme\\Version") == "1.0.0.0", "readme version");
  check(regRead(records + "Installed Components\\Readme\\FileWasInstalledByDeployment") == "1",
        "installed by deployment");
  var recordKey = "Software\\Corvane\\VOXL\\" + product + "\\";
  check(regReadNamed(recordKey + "Registry Entries", "HKCU\\" + settingsKey + "\\Home") == app,
        "registry record");
  // NOTE: Wine's reg.exe shows stray bytes for empty data, so only the
  // record's presence is checked here (the C++ tests check its data).
  check(regReadNamed(recordKey + "Files", app + "\\Viewer.lnk") != "<missing>", "shortcut record");
  check(first.indexOf("File: " + app + "\\readme.txt, File handle:") >= 0, "first run wrote readme");

  // Nothing newer: the second run leaves the files alone, except the one
  // whose section always replaces.
  var second = install("second.txt");
  check(second.indexOf(app + "\\readme.txt, File handle:") < 0, "second run rewrote readme");
  check(second.indexOf(app + "\\viewer.txt, File handle:") < 0, "second run rewrote viewer");
  check(second.indexOf(app + "\\license.txt, File handle:") >= 0, "second run kept license");

  // Packages to refuse. Bytes below 128 survive the text file's code page.
  function dword(n) {
    return String.fromCharCode(n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff, (n >>> 24) & 0xff);
  }
  function entry(name, content) {
    var text = dword(1) + dword(content.length) + dword(content.length) + dword(0) + dword(0) +
               dword(0x10) + name;
    while (text.length < 308) text += String.fromCharCode(0);
    return text;
  }
  var kAccessDenied = -2147024891;
  var unpackager = new ActiveXObject("Tarvik.UnPackager");
  unpackager.AppDir = scratch + "\\refused\\app";
  unpackager.ProductKey = product;
  // The run's failure as the script sees it: the error number, or 0.
  function refusal(path) {
    try { unpackager.UnPackageFile(path); } catch (e) { return e.number; }
    return 0;
  }
  write(scratch + "\\refused\\climb.dpf",
        dword(2) + dword(308) + dword(0) + entry("..\\evil.txt", "evil") + "evil");
  check(refusal(scratch + "\\refused\\climb.dpf") == kAccessDenied, "climbing entry name accepted");
  check(!fso.FileExists(scratch + "\\refused\\evil.txt"), "climbing entry written");
  write(scratch + "\\refused\\v7.dpf",
        dword(7) + dword(308) + dword(0) + entry("v7.txt", "v7") + "v7");
  check(refusal(scratch + "\\refused\\v7.dpf") == kAccessDenied, "version 7 accepted");
  check(!fso.FileExists(scratch + "\\refused\\app\\v7.txt"), "version 7 entry written");

  // A product key or session names one registry key: others are refused
  // and the last good value stays.
  var kInvalidArg = -2147024809;
  var names = ["\\", "Other\\Files", "a/b", ".", ".."];
  for (var i = 0; i < names.length; ++i) {
    var number = 0;
    try { unpackager.ProductKey = names[i]; } catch (e) { number = e.number; }
    check(number == kInvalidArg, "product key accepted: " + names[i]);
    number = 0;
    try { unpackager.DeploymentSessionID = names[i]; } catch (e) { number = e.number; }
    check(number == kInvalidArg, "session accepted: " + names[i]);
  }
  unpackager.ProductKey = "";

  shell.Run("reg delete \"HKCU\\Software\\Corvane\\VOXL\\" + product + "\" /f", 0, true);
  shell.Run("reg delete \"HKCU\\" + settingsKey + "\" /f", 0, true);
  WScript.Echo("SCRIPT PASSED");
}

// Wine's cscript is silent about uncaught exceptions.
try {
  main();
} catch (e) {
  WScript.Echo("FAILED: " + e.message + " (" + e.number + ")");
}
