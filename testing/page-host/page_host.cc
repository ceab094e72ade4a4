// A page host: a browser window that embeds the deployment control in
// place and runs a page's script against it, as a web page does.
//
//   page_host.exe [--no-document-view] [--url <address>] [--banner-pictures <prefix>]
//                 [--answer-message-boxes] <script.js>
//
// The script sees the control as `control` and the host as `host`
// (host.echo(text) prints a line, host.frameOpen tells whether the browser
// window still exists, host.wait(ms) and host.bannerPicture() watch the
// banner). Without --url the page has no address; with
// --no-document-view the site window is not inside a "Shell DocObject View".
// --banner-pictures writes a PNG of the control's banner for every state it
// shows while the script runs (<prefix>-01.png, ...); --answer-message-boxes
// answers every message box as Enter would, after printing its text, so that
// nothing waits for a user.
// Exit status: 0 the script ran, 1 the page could not be set up, 2 the
// control is not safe for this page (no script ran), 3 a script error.
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/strings.h"
#include "testing/page-host/host_object.h"
#include "testing/page-host/message_boxes.h"
#include "testing/page-host/page_script.h"
#include "testing/page-host/page_watch.h"
#include "testing/page-host/page_windows.h"

namespace {

constexpr wchar_t kControlProgId[] = L"Wexlor.DeploymentSetup";

struct Options {
  bool document_view = true;
  std::string url;
  std::string banner_pictures;
  bool answer_message_boxes = false;
  std::string script;
};

constexpr UINT kWatchIntervalMs = 40;

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-document-view") == 0) {
      options->document_view = false;
    } else if (std::strcmp(argv[i], "--url") == 0 && i + 1 < argc) {
      options->url = argv[++i];
    } else if (std::strcmp(argv[i], "--banner-pictures") == 0 && i + 1 < argc) {
      options->banner_pictures = argv[++i];
    } else if (std::strcmp(argv[i], "--answer-message-boxes") == 0) {
      options->answer_message_boxes = true;
    } else if (argv[i][0] != '-' && options->script.empty()) {
      options->script = argv[i];
    } else {
      return false;
    }
  }
  return !options->script.empty();
}

void Say(const std::string& line) {
  std::printf("page host: %s\n", line.c_str());
  std::fflush(stdout);
}

// Lets the windows handle what the script left queued.
void PumpPendingMessages() {
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

int RunPage(const Options& options, const std::wstring& code) {
  page_host::PageWindows windows;
  if (!windows.Create(options.document_view)) {
    Say("cannot create the browser windows");
    return 1;
  }
  CLSID clsid;
  fw::ComPtr<IUnknown> control;
  HRESULT hr = ::CLSIDFromProgID(kControlProgId, &clsid);
  if (SUCCEEDED(hr)) {
    hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, control.put_void());
  }
  if (FAILED(hr)) {
    Say(fw::FormatText("cannot create the control, 0x%08lx", static_cast<unsigned long>(hr)));
    return 1;
  }
  page_host::EmbeddedControl embedded;
  hr = embedded.Embed(control.get(), windows, options.url);
  if (FAILED(hr)) {
    Say(fw::FormatText("cannot embed the control, 0x%08lx", static_cast<unsigned long>(hr)));
    return 1;
  }
  if (!page_host::ControlIsSafe(control.get())) {
    Say("the control is not safe for scripting on this page, so no script runs");
    return 2;
  }
  fw::ComPtr<page_host::HostObject> host;
  host.attach(new page_host::HostObject(windows, embedded.browser()));
  page_host::BannerFrames frames(windows.site(), options.banner_pictures);
  const bool pictures = !options.banner_pictures.empty();
  page_host::MessageBoxAnswerer answerer({::GetCurrentProcessId(), ""});
  std::optional<page_host::ThreadTicker> watch;
  if (pictures || options.answer_message_boxes) {
    watch.emplace(kWatchIntervalMs, [&] {
      if (options.answer_message_boxes) {
        answerer.AnswerWaiting([](const std::string& caption, const std::string& text) {
          Say("message box \"" + caption + "\": " + text);
        });
      }
      if (pictures) frames.Take();
    });
  }
  const bool ran = page_host::RunPageScript(
      code, {{L"control", control.get()}, {L"host", static_cast<IDispatch*>(host.get())}},
      windows.frame(), &Say);
  PumpPendingMessages();
  if (pictures) {
    frames.Finish();
    Say(fw::FormatText("%u pictures of the banner", static_cast<unsigned>(frames.written().size())));
  }
  if (!windows.frame_open()) Say("the browser window was closed");
  return ran ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: page_host [--no-document-view] [--url <address>] [--banner-pictures <prefix>] "
                 "[--answer-message-boxes] <script.js>\n");
    return 1;
  }
  std::ifstream file(options.script, std::ios::binary);
  if (!file) {
    Say("cannot read " + options.script);
    return 1;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (FAILED(::OleInitialize(nullptr))) return 1;
  const int status = RunPage(options, fw::Widen(text.str()));
  ::OleUninitialize();
  return status;
}
