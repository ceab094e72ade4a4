// The default sink accepts every call of a progress sender.
var sink = new ActiveXObject("Tarvik.KELDEvents");
sink.Progress(1, "Unpacking", 10, 100);
sink.Progress(8, "", 0, 0);
sink.StatusCode = 5003;
sink.StatusText = "A file of the package c:\\x.dpf cannot be opened.";
if (sink.CanContinue !== true) throw new Error("CanContinue is not true");
if (sink.StatusCode !== 0) throw new Error("StatusCode is not 0");
sink.Finished();

var versioned = new ActiveXObject("Tarvik.KELDEvents.1");
versioned.Finished();
WScript.Echo("SCRIPT PASSED");
