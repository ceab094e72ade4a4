// An administrator's script: creates the package handler's objects by their
// ProgIDs and shows how they are registered.
//   cscript //nologo admin.js
var shell = new ActiveXObject("WScript.Shell");

function registered(progId) {
  try {
    var clsid = shell.RegRead("HKCR\\" + progId + "\\CLSID\\");
    var description = shell.RegRead("HKCR\\" + progId + "\\");
    return clsid + "  \"" + description + "\"";
  } catch (e) {
    return "not registered";
  }
}

var progIds = ["Tarvik.KELDEvents", "Tarvik.KELDEvents.1", "Tarvik.Packager", "Tarvik.Packager.1",
               "Tarvik.PackageUtil", "Tarvik.PackageUtil.1", "Tarvik.UnPackager", "Tarvik.UnPackager.1"];
for (var i = 0; i < progIds.length; i++) {
  WScript.Echo("  " + progIds[i] + ": " + registered(progIds[i]));
}

var sink = new ActiveXObject("Tarvik.KELDEvents");
sink.Progress(1, "Demo progress", 50, 100);
sink.StatusCode = 0;
sink.StatusText = "";
sink.Finished();
WScript.Echo("  Tarvik.KELDEvents created; Progress, StatusCode, StatusText and Finished accepted");
