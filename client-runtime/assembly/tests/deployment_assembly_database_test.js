// Asks Wexlor.DeploymentAssemblyDatabase about the objects of an assembly.
//   cscript //nologo deployment_assembly_database_test.js <bin folder> <scratch folder>
// Wine's cscript prints nothing for an uncaught error, so errors are caught.
try {
var tmp = WScript.Arguments(1);
var fso = new ActiveXObject("Scripting.FileSystemObject");
var kInvalidArg = 0x80070057 - 0x100000000;

function check(condition, what) {
  if (!condition) throw new Error(what);
}

var path = tmp + "\\product.dga";
var file = fso.CreateTextFile(path, true);
file.Write("[Install]\r\ndata=1\r\n" +
           "[Viewer]\r\nCLSID={0A1B2C3D-0000-1111-2222-333344445555}\r\ndata=0\r\n" +
           "[Help]\r\nPackage=help\r\n");
file.Close();

var database = new ActiveXObject("Wexlor.DeploymentAssemblyDatabase");
check(database.GlobalAssemblyPath === "", "GlobalAssemblyPath starts empty");
database.GlobalAssemblyPath = path;
check(database.GlobalAssemblyPath === path, "GlobalAssemblyPath keeps the path");
check(database.CanObjectCoExist("Viewer") === false, "Viewer's own data flag");
check(database.CanObjectCoExist("{0a1b2c3d-0000-1111-2222-333344445555}") === false,
      "Viewer by class identifier");
check(database.CanObjectCoExist("help") === true, "Help takes the Install default");
var code = 0;
try {
  database.CanObjectCoExist("Missing");
} catch (e) {
  code = e.number;
}
check(code === kInvalidArg, "an unknown object is an invalid argument, got " + code);

var versioned = new ActiveXObject("Wexlor.DeploymentAssemblyDatabase.1");
check(versioned.GlobalAssemblyPath === "", "the versioned ProgID creates a fresh object");
check(new ActiveXObject("Wexlor.DeploymentAssemblyItem") !== null, "DeploymentAssemblyItem");
check(new ActiveXObject("Wexlor.DeploymentAssemblyItem.1") !== null, "DeploymentAssemblyItem.1");
WScript.Echo("SCRIPT PASSED");
} catch (e) {
  WScript.Echo("FAILED: " + e.message);
}
