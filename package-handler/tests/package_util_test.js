// Lists a package built from a file list with Tarvik.PackageUtil.
//   cscript //nologo package_util_test.js <bin folder> <scratch folder>
// Wine's cscript prints nothing for an uncaught error, so errors are caught.
try {
var tmp = WScript.Arguments(1);
var fso = new ActiveXObject("Scripting.FileSystemObject");
var kNoMoreEntries = 0x800400FF - 0x100000000;

function check(condition, what) {
  if (!condition) throw new Error(what);
}

function write(path, text) {
  var file = fso.CreateTextFile(path, true);
  file.Write(text);
  file.Close();
}

function nextSize(util) {
  try {
    return util.GetNextFile(null, null, null, null, null);
  } catch (e) {
    check(e.number == kNoMoreEntries, "GetNextFile failed with " + e.number);
    return -1;
  }
}

write(tmp + "\\one.txt", "1");
write(tmp + "\\two.txt", "22");
write(tmp + "\\three.txt", "333");
var packager = new ActiveXObject("Tarvik.Packager");
packager.SilentOperation = true;
packager.AddFile(tmp + "\\one.txt", 1);
packager.AddFile(tmp + "\\two.txt", 2);
packager.AddFile(tmp + "\\three.txt", 4);
var thrown = false;
try {
  packager.AddFile(tmp + "\\missing.txt", 0);
} catch (e) {
  thrown = true;
}
check(thrown && packager.LastErrorNumber == 1, "a missing file was added");
packager.OutputDirAndFileName = tmp + "\\list.dpf";
packager.DoPackaging();

var util = new ActiveXObject("Tarvik.PackageUtil");
util.SetPath(tmp + "\\list.dpf");
check(util.GetDPA() === "", "a package without a manifest has a manifest");
for (var round = 0; round < 2; round++) {
  check(nextSize(util) == 1 && nextSize(util) == 2 && nextSize(util) == 3,
        "the three entries are not listed in order");
  check(nextSize(util) == -1 && nextSize(util) == -1, "the list does not end");
  util.ResetEnum();
}

util.UnRegisterModule(tmp + "\\one.txt", "HKAR");  // no root: nothing happens

// The digest of the file at the path: a known vector, the package, none.
check(/^[0-9a-f]{64}$/.test(util.SHA256), "the package digest is not 64 hex digits: " + util.SHA256);
fso.CopyFile(tmp + "\\list.dpf", tmp + "\\copy.dpf");
var copy = new ActiveXObject("Tarvik.PackageUtil");
copy.SetPath(tmp + "\\copy.dpf");
check(copy.SHA256 === util.SHA256, "a copy has another digest");
write(tmp + "\\abc.dpf", "abc");
copy.SetPath(tmp + "\\abc.dpf");
check(copy.SHA256 === "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
      "the digest of abc is " + copy.SHA256);
copy.SetPath(tmp + "\\absent.dpf");
check(copy.SHA256 === "", "a missing package has a digest");
check(!fso.FileExists(tmp + "\\absent.dpf"), "the digest made a file");
WScript.Echo("SCRIPT PASSED");
} catch (e) {
  WScript.Echo("FAILED: " + e.message + " (" + e.number + ")");
}
