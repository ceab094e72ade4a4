// A page's use of DeploymentHTTPFetcher through its ProgIDs and dispatch:
// pages fetched from nginx over http and https, its flags and its encoding.
//   deployment_http_fetcher_test.js <bin> <scratch> <nginx folder> <TLS nginx folder>
var files = new ActiveXObject("Scripting.FileSystemObject");
var nginx = WScript.Arguments(2), nginxTls = WScript.Arguments(3);
function port(folder, name) {
  return files.OpenTextFile(folder + "\\" + name).ReadLine();
}
// Publishes `text` as <name> in the server's root; returns its path.
function publish(folder, name, text) {
  var path = folder + "\\root\\" + name;
  var file = files.CreateTextFile(path, true);
  file.Write(text);
  file.Close();
  return path;
}
function check(what, actual, expected) {
  if (actual !== expected) throw new Error(what + " is [" + actual + "], not [" + expected + "]");
}

var fetcher = new ActiveXObject("Wexlor.DeploymentHTTPFetcher");
var encoded = fetcher.EncodeString("a b/c?d=1.dpf");
if (encoded !== "a%20b/c%3Fd%3D1.dpf") throw new Error("EncodeString gave " + encoded);
if (fetcher.EncodeData !== false) throw new Error("EncodeData starts set");
fetcher.URL = "no-slash";
if (fetcher.Connect() !== false) throw new Error("Connect to a URL without a slash succeeded");
if (fetcher.URL !== "no-slash") throw new Error("URL reads as " + fetcher.URL);
fetcher.HTTPHeaders = "ignored";
if (fetcher.HTTPHeaders !== "") throw new Error("HTTPHeaders took a value");
fetcher.ApplicationName = "Sample";
if (fetcher.ApplicationName !== "Sample") throw new Error("ApplicationName reads as " + fetcher.ApplicationName);

// The same page from both servers, its name encoded on the way.
fetcher.EncodeData = true;
if (fetcher.EncodeData !== true) throw new Error("EncodeData true reads as false");
var page = "script page " + Math.floor(Math.random() * 1e9) + ".html";
var body = "<p>fetched by a script</p>";
var published = [publish(nginx, page, body), publish(nginxTls, page, body)];
var urls = ["http://127.0.0.1:" + port(nginx, "port") + "/" + page,
            "https://localhost:" + port(nginxTls, "port") + "/" + page];
try {
  for (var i = 0; i < urls.length; i++) {
    fetcher.URL = urls[i];
    check("Connect to " + urls[i], fetcher.Connect(), true);
    check("HTMLBody of " + urls[i], fetcher.HTMLBody, body);
    var headers = fetcher.HTTPHeaders;
    check("status line of " + urls[i], headers.substr(0, 15), "HTTP/1.1 200 OK");
    check("Content-Length of " + urls[i], headers.indexOf("\r\nContent-Length: " + body.length + "\r\n") > 0, true);
    check("end of the headers of " + urls[i], headers.substr(headers.length - 4), "\r\n\r\n");
  }
  // A server whose certificate this machine does not trust.
  fetcher.URL = "https://localhost:" + port(nginxTls, "port.untrusted") + "/" + page;
  check("Connect to an untrusted server", fetcher.Connect(), false);
  check("HTMLBody of an untrusted server", fetcher.HTMLBody, "");
} finally {
  for (var j = 0; j < published.length; j++) files.DeleteFile(published[j]);
}

var versioned = new ActiveXObject("Wexlor.DeploymentHTTPFetcher.1");
if (versioned.EncodeString("~") !== "%7E") throw new Error("the versioned ProgID encodes differently");
WScript.Echo("SCRIPT PASSED");
