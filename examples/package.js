// Packages the example product from its manifest and lists what went in.
//   cscript //nologo examples\package.js <product folder> <output folder>
var args = WScript.Arguments;
if (args.length < 2) {
  WScript.Echo("usage: cscript //nologo package.js <product folder> <output folder>");
  WScript.Quit(2);
}
var product = args(0);
var output = args(1);

var packager = new ActiveXObject("Tarvik.Packager");
packager.SilentOperation = true;  // errors go to LastErrorText, not to message boxes
packager.AppDir = product;        // $APPDIR$ in the manifest's sourcedir keys
packager.OutputDir = output;
packager.DoPackagingFromDPA(product + "\\example.dpa");
if (packager.LastErrorNumber != 0) {
  WScript.Echo("Packaging failed: " + packager.LastErrorText);
  WScript.Quit(1);
}

var packagePath = output + "\\example.dpf";
WScript.Echo("Package: " + packagePath);
var util = new ActiveXObject("Tarvik.PackageUtil");
util.SetPath(packagePath);
WScript.Echo("Embedded manifest:");
WScript.Echo(util.GetDPA());

// JScript cannot receive out-parameters; GetNextFile's result is the entry's
// size, and 0x800400FF ends the list.
var kNoMoreEntries = 0x800400FF - 0x100000000;
WScript.Echo("Entries:");
for (var count = 0; ; count++) {
  var size;
  try {
    size = util.GetNextFile(null, null, null, null, null);
  } catch (e) {
    if (e.number != kNoMoreEntries) throw e;
    break;
  }
  WScript.Echo("  entry " + (count + 1) + ": " + size + " bytes");
}
WScript.Echo(count + " entries");
