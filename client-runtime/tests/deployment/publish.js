// Builds the packages of the given manifests with the package handler.
//   cscript //nologo publish.js <source folder> <output folder> <manifest>...
var args = WScript.Arguments;
var packager = new ActiveXObject("Tarvik.Packager");
packager.SilentOperation = true;
packager.AppDir = args(0);
packager.OutputDir = args(1);
for (var i = 2; i < args.length; i++) {
  packager.DoPackagingFromDPA(args(i));
  if (packager.LastErrorNumber != 0) {
    WScript.Echo("FAILED: packaging " + args(i) + ": " + packager.LastErrorText);
    WScript.Quit(1);
  }
}
WScript.Echo("PUBLISHED");
