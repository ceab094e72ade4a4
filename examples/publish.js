// Packages each named manifest of a product silently into one folder.
//   cscript //nologo examples\publish.js <files folder> <output folder> <manifest>...
var args = WScript.Arguments;
if (args.length < 3) {
  WScript.Echo("usage: cscript //nologo publish.js <files folder> <output folder> <manifest>...");
  WScript.Quit(2);
}
for (var i = 2; i < args.length; i++) {
  var packager = new ActiveXObject("Tarvik.Packager");
  packager.SilentOperation = true;
  packager.AppDir = args(0);
  packager.OutputDir = args(1);
  packager.DoPackagingFromDPA(args(i));
  if (packager.LastErrorNumber != 0) {
    WScript.Echo("Packaging " + args(i) + " failed: " + packager.LastErrorText);
    WScript.Quit(1);
  }
  WScript.Echo("  packaged " + args(i));
}
