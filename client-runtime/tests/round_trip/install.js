// Installs one package for the current user as the install thread does: a
// test run, then the real one. A failed run throws.
//   cscript //nologo install.js <package> <application folder> <product key>
var args = WScript.Arguments;
var unpackager = new ActiveXObject("Tarvik.UnPackager");
unpackager.AppDir = args(1);
unpackager.ProductKey = args(2);
unpackager.InstallFlags = 1;
try {
  unpackager.TestUnPackageFile(args(0));
  unpackager.UnPackageFile(args(0));
} catch (e) {
  WScript.Echo("FAILED: install: " + e.message);
  WScript.Quit(1);
}
WScript.Echo("INSTALLED");
