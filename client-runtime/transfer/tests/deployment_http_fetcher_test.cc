// DeploymentHTTPFetcher through its interface: fetches into memory against
// nginx, its flags and encoding, and the connection check with its dialog.
#include "client-runtime/transfer/deployment_http_fetcher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/tests/transfer_fixture.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/dialog.h"
#include "framework/strings.h"
#include "testing/loopback_listener.h"

namespace wexlor {
namespace {

using testing_support::HrOk;
using namespace transfer_test;

// Each test gets a fetcher of its own, made through Create and used through the COM interface
// alone. The language module is loaded first, so that resource texts can be found while the
// fetcher lives.
class DeploymentHttpFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(language_.Load("Wexlor", "eng"));
    ASSERT_TRUE(HrOk(CDeploymentHTTPFetcher::Create(IID_IDeploymentHTTPFetcher, fetcher_.put_void())));
  }
  void TearDown() override {
    // The fetcher goes before the language module it was created under. The dialog hook is global
    // and may hold references to a test's locals, so it must not outlast the test.
    fetcher_.reset();
    fw::SetDialogAnswerForTesting(nullptr);
    language_.reset();
  }

  // Takes the getter as a pointer to member, so that one helper reads each BSTR property;
  // UniqueBstr frees the string once it is copied.
  std::string Get(HRESULT (STDMETHODCALLTYPE IDeploymentHTTPFetcher::*get)(BSTR*)) const {
    fw::UniqueBstr value;
    EXPECT_TRUE(HrOk((fetcher_.get()->*get)(value.put())));
    return fw::FromBstr(value.get());
  }
  // A fetch that fails is still a successful call: the HRESULT must be a success in either case,
  // and the outcome is in the returned VARIANT_BOOL.
  VARIANT_BOOL ConnectTo(const std::string& url) {
    EXPECT_TRUE(HrOk(fetcher_->put_URL(fw::ToBstr(url).get())));
    VARIANT_BOOL connected = VARIANT_FALSE;
    EXPECT_TRUE(HrOk(fetcher_->Connect(&connected)));
    return connected;
  }

  testing_support::LanguageModule language_;
  fw::ComPtr<IDeploymentHTTPFetcher> fetcher_;
};

TEST_F(DeploymentHttpFetcherTest, ConnectFetchesIntoMemoryEachTimeAnew) {
  const std::string nginx = "http://127.0.0.1:" + ReadPort(std::string(NGINX_FOLDER) + "\\port");
  WriteBinary(std::string(NGINX_FOLDER) + "\\root\\page one.html", "<p>first</p>");
  WriteBinary(std::string(NGINX_FOLDER) + "\\root\\two.html", "<p>second</p>");

  VARIANT_BOOL encode = VARIANT_FALSE;
  // VARIANT_TRUE is -1, so a plain 1 is another value and must not switch the encoding on.
  EXPECT_TRUE(HrOk(fetcher_->put_EncodeData(1)));
  EXPECT_TRUE(HrOk(fetcher_->get_EncodeData(&encode)));
  EXPECT_EQ(encode, VARIANT_FALSE);
  EXPECT_TRUE(HrOk(fetcher_->put_EncodeData(VARIANT_TRUE)));
  EXPECT_TRUE(HrOk(fetcher_->get_EncodeData(&encode)));
  EXPECT_EQ(encode, VARIANT_TRUE);

  // The space in the name needs the encoding switched on above.
  EXPECT_EQ(ConnectTo(nginx + "/page one.html"), VARIANT_TRUE);
  EXPECT_EQ(Get(&IDeploymentHTTPFetcher::get_HTMLBody), "<p>first</p>");
  EXPECT_EQ(Get(&IDeploymentHTTPFetcher::get_HTTPHeaders).substr(0, 15), "HTTP/1.1 200 OK");
  // Setting the headers succeeds but changes nothing: the getter keeps answering from the last
  // reply.
  EXPECT_TRUE(HrOk(fetcher_->put_HTTPHeaders(fw::ToBstr("ignored").get())));
  EXPECT_EQ(Get(&IDeploymentHTTPFetcher::get_HTTPHeaders).substr(0, 15), "HTTP/1.1 200 OK");

  EXPECT_EQ(ConnectTo(nginx + "/two.html"), VARIANT_TRUE);
  EXPECT_EQ(Get(&IDeploymentHTTPFetcher::get_HTMLBody), "<p>second</p>");

  EXPECT_EQ(ConnectTo("http://127.0.0.1:" + std::to_string(testing_support::LoopbackListener::ClosedPort()) + "/x"),
            VARIANT_FALSE);
  // The failed Connect must also drop the body fetched before it, "<p>second</p>".
  EXPECT_EQ(Get(&IDeploymentHTTPFetcher::get_HTMLBody), "");
  EXPECT_EQ(ConnectTo("no-slash"), VARIANT_FALSE);
}

TEST_F(DeploymentHttpFetcherTest, ConnectAnswersFalseUnlessAWholeReplyArrived) {
  const std::string faults = "http://127.0.0.1:" + ReadPort(HTTP_FAULTS_PORT_FILE);
  EXPECT_EQ(ConnectTo(faults + "/silent"), VARIANT_FALSE);
  // Both strings are empty rather than an error when the server sent nothing.
  EXPECT_EQ(Get(&IDeploymentHTTPFetcher::get_HTTPHeaders), "");
  EXPECT_EQ(Get(&IDeploymentHTTPFetcher::get_HTMLBody), "");
  EXPECT_EQ(ConnectTo(faults + "/endless"), VARIANT_FALSE);
  EXPECT_EQ(ConnectTo(faults + "/short-close"), VARIANT_FALSE);
  // An error page is a whole reply.
  EXPECT_EQ(ConnectTo(faults + "/not-found"), VARIANT_TRUE);
  EXPECT_EQ(Get(&IDeploymentHTTPFetcher::get_HTMLBody), "<html><body>Not here</body></html>");
}

TEST_F(DeploymentHttpFetcherTest, ConnectOverHttpsFillsBodyAndHeadersUnlessTheCertificateFails) {
  WriteBinary(TlsFile("secure page.html"), "<p>secure</p>");
  EXPECT_TRUE(HrOk(fetcher_->put_EncodeData(VARIANT_TRUE)));
  EXPECT_EQ(ConnectTo(TlsUrl("/secure page.html")), VARIANT_TRUE);
  EXPECT_EQ(Get(&IDeploymentHTTPFetcher::get_HTMLBody), "<p>secure</p>");
  const std::string headers = Get(&IDeploymentHTTPFetcher::get_HTTPHeaders);
  EXPECT_EQ(headers.substr(0, 15), "HTTP/1.1 200 OK") << headers;
  // 13 is the size of "<p>secure</p>": 3 + 6 + 4 bytes.
  EXPECT_NE(headers.find("\r\nContent-Length: 13\r\n"), std::string::npos) << headers;
  // The header text keeps the blank line that ends it.
  EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");

  // The page was fetched with success just before, and each round asks for the same one, so empty
  // strings show both that nothing was taken from the refused server and that nothing of the
  // earlier reply remains.
  for (const char* certificate : {"untrusted", "other-name", "expired"}) {
    SCOPED_TRACE(certificate);
    EXPECT_EQ(ConnectTo(TlsUrl("/secure page.html", certificate)), VARIANT_FALSE);
    EXPECT_EQ(Get(&IDeploymentHTTPFetcher::get_HTMLBody), "");
    EXPECT_EQ(Get(&IDeploymentHTTPFetcher::get_HTTPHeaders), "");
  }
}

// A closing message that arrives while Connect waits on a silent server
// ends the wait and stays queued, undispatched, for the caller's loop.
TEST_F(DeploymentHttpFetcherTest, ConnectLeavesItsWaitOnClosingMessages) {
  const std::string stall = "http://127.0.0.1:" + ReadPort(HTTP_FAULTS_PORT_FILE) + "/stall";
  // A TLS handshake with a server that never answers.
  const std::string tls_stall = "https://localhost:" + ReadPort(HTTP_FAULTS_PORT_FILE) + "/stall";
  // The window is never shown; it only gives the posted messages a target on this thread. STATIC
  // is a system class, so none has to be registered.
  HWND window = ::CreateWindowExA(0, "STATIC", "closing", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
  ASSERT_TRUE(window);
  const DWORD thread = ::GetCurrentThreadId();
  const struct {
    const char* what;
    UINT message;
    WPARAM wparam;
    std::string url;
  } cases[] = {
      {"SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE, stall},
      {"WM_DESTROY", WM_DESTROY, 0, stall},
      {"WM_NCDESTROY", WM_NCDESTROY, 0, stall},
      {"WM_QUIT", WM_QUIT, 0, stall},
      {"SC_CLOSE over https", WM_SYSCOMMAND, SC_CLOSE, tls_stall},
  };
  // Bounds a round whose wait ignores its message: the poster then ends it, and the check against
  // this same value fails.
  constexpr DWORD kGiveUpMs = 10000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Tells the poster that Connect has returned, so that it leaves without posting its late
    // WM_QUIT.
    fw::UniqueHandle returned(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // Posts the message once Connect waits; a WM_QUIT ends a wait that
    // ignores it.
    std::thread poster([&] {
      ::Sleep(300);
      // WM_QUIT belongs to a thread and not to a window, hence the post by thread id.
      if (c.message == WM_QUIT) {
        ::PostThreadMessageA(thread, WM_QUIT, 0, 0);
      } else {
        ::PostMessageA(window, c.message, c.wparam, 0);
      }
      if (::WaitForSingleObject(returned.get(), kGiveUpMs) == WAIT_TIMEOUT) {
        ::PostThreadMessageA(thread, WM_QUIT, 1, 0);
      }
    });
    // The answer of Connect is not compared here; what counts is when it returns and what it
    // leaves in the queue.
    const ULONGLONG start = ::GetTickCount64();
    ConnectTo(c.url);
    const ULONGLONG waited = ::GetTickCount64() - start;
    EXPECT_EQ(Get(&IDeploymentHTTPFetcher::get_HTMLBody), "");
    ::SetEvent(returned.get());
    // After the join no further message can come from the poster, so the queue checks below see a
    // settled state. It also has to precede the end of the round, as the thread uses `returned`
    // and `c` by reference.
    poster.join();
    // Less than the poster's 300 ms, because that thread may begin its sleep before the clock is
    // read here.
    EXPECT_GE(waited, 250u);  // it was waiting when the message came
    EXPECT_LT(waited, kGiveUpMs);
    // Had SC_CLOSE been dispatched, the default handling would have destroyed the window.
    EXPECT_TRUE(::IsWindow(window));
    MSG message;
    // The filter takes this round's message alone, whatever else is queued for the thread.
    ASSERT_TRUE(::PeekMessageA(&message, nullptr, c.message, c.message, PM_REMOVE));
    EXPECT_EQ(message.wParam, c.wparam);
    // A WM_QUIT left over, such as the poster's late one, would end the next round's wait at once.
    while (::PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
  ::DestroyWindow(window);
}

TEST_F(DeploymentHttpFetcherTest, EncodesStrings) {
  fw::UniqueBstr encoded;
  ASSERT_TRUE(HrOk(fetcher_->EncodeString(fw::ToBstr("a b/c?d=1.dpf").get(), encoded.put())));
  // The slash stays as it is, while the space, "?" and "=" become %20, %3F and %3D.
  EXPECT_EQ(fw::FromBstr(encoded.get()), "a%20b/c%3Fd%3D1.dpf");
}

TEST_F(DeploymentHttpFetcherTest, IsUrlAliveShowsItsDialogUntilTheCheckEnds) {
  std::string caption;
  std::string message;
  int cancels_ignored = 0;
  // Runs while the dialog is up: it records the texts, tries to cancel, and lets the dialog go on
  // until the check itself ends it.
  fw::SetDialogAnswerForTesting([&](int template_id, HWND dialog) {
    EXPECT_EQ(template_id, IDD_CONNECT_CHECK);
    char text[512] = {};
    ::GetWindowTextA(dialog, text, sizeof text);
    caption = text;
    ::GetDlgItemTextA(dialog, IDC_CONNECT_CHECK_TEXT, text, sizeof text);
    message = text;
    ::SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    // SendMessage returns after the dialog has handled the command, so a window that still exists
    // has ignored the cancel.
    if (::IsWindow(dialog)) ++cancels_ignored;
    return fw::kDialogRunsOn;
  });
  testing_support::LoopbackListener listener;
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";
  EXPECT_TRUE(HrOk(fetcher_->put_ApplicationName(fw::ToBstr("Sample App").get())));
  VARIANT_BOOL alive = VARIANT_FALSE;
  ASSERT_TRUE(HrOk(fetcher_->IsURLAlive(fw::ToBstr(url).get(), &alive)));
  EXPECT_EQ(alive, VARIANT_TRUE);
  EXPECT_EQ(caption, "Sample App");
  EXPECT_EQ(message, fw::LoadResourceString(IDS_CONNECT_CHECK_MESSAGE) + "\n\n" + url);
  // One means that the dialog came up once and outlived its cancel.
  EXPECT_EQ(cancels_ignored, 1);

  // An empty application name makes the caption fall back to the resource text, checked at the
  // end. This second check is refused, so the hook is also seen to run when the answer is FALSE.
  EXPECT_TRUE(HrOk(fetcher_->put_ApplicationName(fw::ToBstr("").get())));
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::LoopbackListener::ClosedPort()) + "/";
  ASSERT_TRUE(HrOk(fetcher_->IsURLAlive(fw::ToBstr(closed).get(), &alive)));
  EXPECT_EQ(alive, VARIANT_FALSE);
  EXPECT_EQ(caption, fw::LoadResourceString(IDS_CONNECT_CHECK_CAPTION));
}

}  // namespace
}  // namespace wexlor
