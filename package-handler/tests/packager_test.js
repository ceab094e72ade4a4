// Packages a small product from its manifest with Tarvik.Packager and checks
// the result with Tarvik.PackageUtil, as an administrator's script would.
//   cscript //nologo packager_test.js <bin folder> <scratch folder>
// Wine's cscript prints nothing for an uncaught error, so errors are caught.
try {
var tmp = WScript.Arguments(1);
var fso = new ActiveXObject("Scripting.FileSystemObject");
var kNoMoreEntries = 0x800400FF - 0x100000000;

function check(condition, what) {
  if (!condition) throw new Error(what);
}

function folder(path) {
  if (!fso.FolderExists(path)) fso.CreateFolder(path);
  return path;
}

function write(path, text) {
  var file = fso.CreateTextFile(path, true);
  file.Write(text);
  file.Close();
}

function repeat(text, count) {
  var result = "";
  for (var i = 0; i < count; i++) result += text;
  return result;
}

// Sizes of the package's entries, read until PackageUtil says there are no more.
function entrySizes(util) {
  var sizes = [];
  for (;;) {
    try {
      sizes.push(util.GetNextFile(null, null, null, null, null));
    } catch (e) {
      check(e.number == kNoMoreEntries, "GetNextFile failed with " + e.number);
      return sizes;
    }
  }
}

var product = folder(tmp + "\\product");
var output = folder(tmp + "\\output");
folder(product + "\\tree");
folder(product + "\\tree\\bin");
write(product + "\\small.txt", "small");
write(product + "\\tree\\large.txt", repeat("a line of the large file\r\n", 20));
write(product + "\\tree\\bin\\tool.ini", "[Tool]\r\n");
var manifest =
    "[Packaging]\r\noutputfilename=made\\by\\script\r\n" +
    "[Small]\r\nsourcedir=$APPDIR$\r\ndestdir=$APPDIR$\r\nfilename=small.txt\r\n" +
    "[Registry]\r\nregroot=HKCU\r\nkey=Software\\Example\r\n" +
    "[Tree]\r\nsourcedir=$APPDIR$\\tree\r\ndestdir=$APPDIR$\r\nfilename=*.*\r\n";
write(product + "\\product.dpa", manifest);

var packager = new ActiveXObject("Tarvik.Packager");
packager.SilentOperation = true;
packager.AppDir = product + "\\";
check(packager.AppDir == product, "AppDir keeps its trailing backslash");
packager.OutputDir = output;
packager.DoPackagingFromDPA(product + "\\product.dpa");
check(packager.LastErrorNumber == 0, "packaging failed: " + packager.LastErrorText);
check(fso.FileExists(output + "\\script.dpf"), "script.dpf was not written");

var util = new ActiveXObject("Tarvik.PackageUtil");
util.SetPath(output + "\\script.dpf");
check(util.GetDPA() == manifest, "the embedded manifest differs");
var sizes = entrySizes(util);
check(sizes.length == 3, "expected three entries, got " + sizes.length);
check(sizes[0] == 5, "first entry is not small.txt");
sizes.sort(function (a, b) { return a - b; });
check(sizes[1] == 8 && sizes[2] == 520, "the tree's entries have sizes " + sizes);
util.ResetEnum();
check(entrySizes(util).length == 3, "ResetEnum does not start the list again");

// ThreadCount through the script interface; one thread packs the same.
check(packager.ThreadCount >= 1, "ThreadCount is " + packager.ThreadCount);
packager.ThreadCount = 1;
check(packager.ThreadCount == 1, "ThreadCount did not keep 1");
packager.OutputDirAndFileName = output + "\\one.dpf";
packager.DoPackagingFromDPA(product + "\\product.dpa");
packager.OutputDirAndFileName = "";
check(packager.LastErrorNumber == 0, "packaging on one thread failed: " + packager.LastErrorText);
check(fso.GetFile(output + "\\one.dpf").Size == fso.GetFile(output + "\\script.dpf").Size,
      "one thread wrote another package");
var refused = false;
try {
  packager.ThreadCount = -1;
} catch (e) {
  refused = true;
}
check(refused && packager.ThreadCount == 1, "ThreadCount took -1");

// A silent run with a missing file: no message box, the error is kept.
write(product + "\\broken.dpa",
      "[Gone]\r\nsourcedir=" + product + "\r\ndestdir=x\r\nfilename=gone.txt\r\n");
var silent = new ActiveXObject("Tarvik.Packager.1");
silent.SilentOperation = true;
silent.OutputDir = output;
silent.DoPackagingFromDPA(product + "\\broken.dpa");
check(silent.LastErrorNumber == 1, "LastErrorNumber is " + silent.LastErrorNumber);
check(silent.LastErrorText.indexOf(product + "\\gone.txt") >= 0,
      "LastErrorText does not name the file: " + silent.LastErrorText);
check(!fso.FileExists(output + "\\broken.dpf"), "a stopped run wrote a package");

// A package that cannot be written: DoPackaging fails with E_ACCESSDENIED,
// DoPackagingFromDPA succeeds and keeps the error.
var kAccessDenied = 0x80070005 - 0x100000000;
var unwritable = new ActiveXObject("Tarvik.Packager");
unwritable.SilentOperation = true;
unwritable.AppDir = product;
unwritable.OutputDirAndFileName = tmp + "\\no such folder\\x.dpf";
unwritable.AddFile(product + "\\small.txt", 0);
var failure = 0;
try {
  unwritable.DoPackaging();
} catch (e) {
  failure = e.number;
}
check(failure == kAccessDenied, "DoPackaging into a missing folder gave " + failure);
check(unwritable.LastErrorNumber == 1, "the failed write was not kept");
unwritable.DoPackagingFromDPA(product + "\\product.dpa");
check(unwritable.LastErrorText.indexOf("no such folder") >= 0,
      "LastErrorText does not name the output: " + unwritable.LastErrorText);

// A list of two manifests gives two packages.
write(product + "\\second.dpa",
      "[Small]\r\nsourcedir=" + product + "\r\ndestdir=x\r\nfilename=small.txt\r\n");
write(product + "\\all.dal", "[GlobalAssembly]\r\nFilename=none.dga\r\n" +
      "[One]\r\nPath=second.dpa\r\n[Two]\r\nPath=" + product + "\\product.dpa\r\n");
var list = new ActiveXObject("Tarvik.Packager");
list.SilentOperation = true;
list.AppDir = product;
var listed = folder(tmp + "\\listed");
list.OutputDir = listed;
list.DoPackagingFromDPA(product + "\\all.dal");
check(list.LastErrorNumber == 0, "list run failed: " + list.LastErrorText);
check(fso.FileExists(listed + "\\second.dpf"), "second.dpf was not written");
check(fso.FileExists(listed + "\\script.dpf"), "script.dpf was not written");

WScript.Echo("SCRIPT PASSED");
} catch (e) {
  WScript.Echo("FAILED: " + e.message + " (" + e.number + ")");
}
