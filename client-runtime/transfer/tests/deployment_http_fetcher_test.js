// A page's use of DeploymentHTTPFetcher through its ProgIDs and dispatch.
var fetcher = new ActiveXObject("Wexlor.DeploymentHTTPFetcher");
var encoded = fetcher.EncodeString("a b/c?d=1.dpf");
if (encoded !== "a%20b/c%3Fd%3D1.dpf") throw new Error("EncodeString gave " + encoded);
if (fetcher.EncodeData !== false) throw new Error("EncodeData starts set");
fetcher.EncodeData = true;
if (fetcher.EncodeData !== true) throw new Error("EncodeData true reads as false");
fetcher.URL = "no-slash";
if (fetcher.Connect() !== false) throw new Error("Connect to a URL without a slash succeeded");
if (fetcher.URL !== "no-slash") throw new Error("URL reads as " + fetcher.URL);
fetcher.HTTPHeaders = "ignored";
if (fetcher.HTTPHeaders !== "") throw new Error("HTTPHeaders took a value");
fetcher.ApplicationName = "Sample";
if (fetcher.ApplicationName !== "Sample") throw new Error("ApplicationName reads as " + fetcher.ApplicationName);

var versioned = new ActiveXObject("Wexlor.DeploymentHTTPFetcher.1");
if (versioned.EncodeString("~") !== "%7E") throw new Error("the versioned ProgID encodes differently");
WScript.Echo("SCRIPT PASSED");
