// The WinInet route of the transfer job against nginx and the misbehaving
// server, and the fetcher's own refusals.
#include "client-runtime/transfer/wininet_fetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/open_failure.h"
#include "client-runtime/transfer/tests/transfer_fixture.h"
#include "testing/http-faults/fault_body.h"

namespace wexlor {
namespace {

using http_faults::FaultBody;
using testing_support::ReadFileText;
using namespace transfer_test;

class WininetRouteTest : public TransferTest {
 public:
  WininetRouteTest() : TransferTest(true) {}

 protected:
  void TearDown() override {
    TransferTest::TearDown();
    // The fetcher is shared by the process, so it is released here to keep a connection of one
    // test out of the next. The first test relies on this when it expects its first fetch to make
    // a new connection.
    ReleaseSharedFetcher();
  }
};

TEST_F(WininetRouteTest, FetchesFilesByteForByteAndReusesTheConnection) {
  // Two full chunks and five bytes more, so the copy loop has to handle both whole chunks and a
  // short tail.
  const std::string content = FaultBody(2 * kReceiveChunk + 5);
  WriteBinary(NginxFile("wininet.bin"), content);
  // The target already exists and is longer than the download. If the old file were not cut off, x
  // bytes would remain behind the content and the comparison below would fail.
  const std::string target = temp_.WriteFile("wininet.bin", std::string(3 * kReceiveChunk, 'x'));

  ASSERT_TRUE(Fetch(NginxUrl("/wininet.bin"), target));
  EXPECT_TRUE(job_.request().empty());  // not the socket route
  // The streamed message is evaluated only when the expectation fails, that is when there is a
  // code, so front() is not reached for a job without any.
  EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
  EXPECT_TRUE(ReadFileText(target) == content);
  EXPECT_EQ(job_.bytes_written(), content.size());
  const auto downloads = sink_->ReportsOf(KELD_PROGRESS_DOWNLOAD);
  // The next check indexes size() - 2, which would wrap around with fewer than two reports, hence
  // the ASSERT.
  ASSERT_GE(downloads.size(), 2u);
  // The total is read from the report before the last, because the last one is the completion
  // message.
  EXPECT_EQ(downloads[downloads.size() - 2].total, static_cast<long>(content.size()));
  EXPECT_EQ(downloads.back().message, "Download complete.");
  EXPECT_EQ(downloads.back().progress, static_cast<long>(content.size()));
  EXPECT_EQ(sink_->reports.back().type, KELD_DOWNLOAD_BPS);
  ASSERT_TRUE(GetSharedFetcher());
  EXPECT_TRUE(GetSharedFetcher()->new_connection());

  ASSERT_TRUE(Fetch(NginxUrl("/wininet.bin"), target));
  // The second fetch has to run over the connection that the shared fetcher kept from the first.
  EXPECT_FALSE(GetSharedFetcher()->new_connection());
  EXPECT_TRUE(ReadFileText(target) == content);
}

TEST_F(WininetRouteTest, EveryFaultEndsTheJob) {
  using namespace http_faults;
  const struct {
    const char* path;
    LONG code;             // 0: no status; -1: any non-zero status
    size_t exact_size;     // FaultBody bytes expected when no status
    const char* contents;  // the error page kept in the target, or null
  } cases[] = {
      {"/split-headers", 0, kSplitHeadersBodySize, nullptr},
      {"/no-length", 0, kNoLengthBodySize, nullptr},
      {"/trickle", 0, kTrickleBodySize, nullptr},
      {"/redirect", 0, kAfterRedirectBodySize, nullptr},
      {"/short-close", -1, 0, nullptr},
      {"/reset", -1, 0, nullptr},
      {"/not-found", IDS_HTTP_NOT_OK, 0, "<html><body>Not here</body></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The cases share one target file, so an exact match also shows that what the previous case
    // left there was replaced.
    const std::string target = temp_.Join("fault.bin");
    // A true result means that the job ended, not that it succeeded: the reset and the 404 pass
    // this line too, and their outcome is read from the codes below.
    ASSERT_TRUE(Fetch(FaultUrl(c.path), target));
    if (c.code == 0) {
      EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
      EXPECT_TRUE(ReadFileText(target) == FaultBody(c.exact_size));
    } else if (c.code == -1) {
      EXPECT_NE(LastCode(), 0);
    } else {
      EXPECT_EQ(LastCode(), c.code);
    }
    // The page of the 404 is written to the target although the job reports a failure, so a file
    // being there does not prove a good download.
    if (c.contents) {
      EXPECT_EQ(ReadFileText(target), c.contents);
    }
  }
}

TEST_F(WininetRouteTest, ReportsAnUnwritableTargetAndKeepsMemoryFetchesOnTheSocket) {
  WriteBinary(NginxFile("w2.bin"), FaultBody(1000));
  // The parent folder is missing, and Windows reports that as a path not found, not as a file not
  // found.
  ASSERT_TRUE(Fetch(NginxUrl("/w2.bin"), temp_.Join("missing-folder\\w2.bin")));
  EXPECT_EQ(LastCode(), ERROR_PATH_NOT_FOUND);

  // An empty target path keeps the body in memory. Such a fetch goes over the job's own socket
  // even in this fixture, which connected() and body() show.
  ASSERT_TRUE(Fetch(NginxUrl("/w2.bin"), ""));
  EXPECT_TRUE(job_.connected());
  EXPECT_TRUE(job_.body() == FaultBody(1000));
}

TEST_F(WininetRouteTest, ResetEndsADownloadFromAStalledServerAtOnce) {
  job_.set_url(FaultUrl("/stall"));
  job_.set_target_path(temp_.Join("stall.bin"));
  ASSERT_TRUE(job_.Start());
  // False is the expected result: the second runs out while the server stalls, so the job is still
  // under way when Reset comes.
  EXPECT_FALSE(fw::PumpMessagesUntil([this] { return job_.finished(); }, 1000));
  const ULONGLONG start = ::GetTickCount64();
  job_.Reset();
  // The limit is far above what a prompt Reset needs; it catches one that waits for the stalled
  // server.
  EXPECT_LT(::GetTickCount64() - start, 5000u);
  // Stopping the job is not reported as a failure. The fetch that follows shows that the same job
  // can be used again afterwards.
  EXPECT_TRUE(sink_->codes.empty());
  WriteBinary(NginxFile("after-stall.bin"), "next");
  ASSERT_TRUE(Fetch(NginxUrl("/after-stall.bin"), temp_.Join("after-stall.bin")));
  EXPECT_EQ(ReadFileText(temp_.Join("after-stall.bin")), "next");
}

// A failed revocation check and a revoked certificate share one text. An error without a text of
// its own keeps its number as the code, as the unresolved name does.
TEST_F(WininetRouteTest, DescribesEveryOpenFailureAsAFailure) {
  const std::string url = "https://deploy.example.com:8443/p/a.dpf";
  const struct {
    DWORD error;
    long code;
  } cases[] = {
      {ERROR_INTERNET_INVALID_CA, IDS_CERTIFICATE_UNTRUSTED},
      {ERROR_INTERNET_SEC_INVALID_CERT, IDS_CERTIFICATE_UNTRUSTED},
      {ERROR_INTERNET_SEC_CERT_CN_INVALID, IDS_CERTIFICATE_OTHER_NAME},
      {ERROR_INTERNET_SEC_CERT_DATE_INVALID, IDS_CERTIFICATE_OUT_OF_DATE},
      {ERROR_INTERNET_SEC_CERT_REV_FAILED, IDS_CERTIFICATE_REVOKED},
      {ERROR_INTERNET_SEC_CERT_REVOKED, IDS_CERTIFICATE_REVOKED},
      {kCredentialsRefused, IDS_CREDENTIALS_REFUSED},
      {ERROR_INTERNET_NAME_NOT_RESOLVED, ERROR_INTERNET_NAME_NOT_RESOLVED},
      // No Open made: a failure all the same.
      {0, IDS_HTTP_NOT_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const OpenFailure failure = DescribeOpenFailure(c.error, url);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_NE(failure.text.find(url), std::string::npos) << failure.text;
    // The row with error 0 is left out because its text is not expected to name the server.
    if (c.error != 0) {
      EXPECT_NE(failure.text.find(" deploy.example.com:8443 "), std::string::npos) << failure.text;
    }
  }
  // A URL without a port gives the host alone: the space right after "host" would not match if
  // ":80" were added.
  EXPECT_NE(DescribeOpenFailure(ERROR_INTERNET_TIMEOUT, "http://host/x").text.find("The server host "),
            std::string::npos);
}

// The user name and password in the TLS nginx's credentials file.
void ReadCredentials(std::string* user, std::string* password) {
  std::ifstream in(std::string(NGINX_TLS_FOLDER) + "\\tls\\credentials");
  std::string line;
  std::getline(in, line);
  // The first colon splits the line, so a password may hold colons itself: "u:a:b" gives the user
  // "u" and the password "a:b".
  const size_t colon = line.find(':');
  *user = line.substr(0, colon);
  *password = colon == std::string::npos ? "" : line.substr(colon + 1);
}

// Requests for `path` in the TLS nginx's access log, as their status codes.
std::vector<std::string> LoggedStatuses(const std::string& path) {
  std::ifstream in(std::string(NGINX_TLS_FOLDER) + "\\access.log");
  std::vector<std::string> statuses;
  for (std::string line; std::getline(in, line);) {
    // The spaces around the path make it match as a whole, so a longer path that merely starts or
    // ends with the same text is not counted.
    const size_t at = line.find(" " + path + " HTTP/");
    if (at == std::string::npos) continue;
    // The quote that closes the request line is followed by a space and the status: from GET /p
    // HTTP/1.1" 200 17 the three characters "200" are taken.
    const size_t quote = line.find("\" ", at);
    if (quote != std::string::npos) statuses.push_back(line.substr(quote + 2, 3));
  }
  return statuses;
}

// 401: the dialog is asked, what the user enters goes with the next send,
// and a server that never accepts is asked kMaxSends times in all.
TEST(WininetFetcherTest, AsksForCredentialsAndSendsAgainAtMostTenTimes) {
  std::string user;
  std::string password;
  ReadCredentials(&user, &password);
  ASSERT_FALSE(password.empty());
  ::CreateDirectoryA(TlsFile("auth").c_str(), nullptr);
  // The process id sets this run's requests apart from those of other runs in the same access log.
  const std::string name = "secret-" + std::to_string(::GetCurrentProcessId()) + ".txt";
  WriteBinary(TlsFile("auth\\" + name), "the secret");
  const std::string path = "/auth/" + name;

  int asked = 0;
  std::string given_password;
  // The lambda holds given_password by reference, so assigning it later changes what the dialog
  // answers without installing it again.
  SetInternetDialogForTesting([&](HWND owner, HINTERNET request, DWORD error, DWORD) {
    ++asked;
    EXPECT_EQ(owner, ::GetDesktopWindow());
    // A 401 is a complete answer as far as WinInet is concerned, so the dialog is given no error.
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    // What the real dialog does with the user's answer.
    EXPECT_TRUE(::InternetSetOptionA(request, INTERNET_OPTION_USERNAME, const_cast<char*>(user.c_str()),
                                     static_cast<DWORD>(user.size())));
    EXPECT_TRUE(::InternetSetOptionA(request, INTERNET_OPTION_PASSWORD, const_cast<char*>(given_password.c_str()),
                                     static_cast<DWORD>(given_password.size())));
    // This result tells the fetcher to send the request again with the options set above.
    return static_cast<DWORD>(ERROR_INTERNET_FORCE_RETRY);
  });

  // NOTE: WinInet keeps credentials that worked for the process, so the
  // refusals come first.
  for (const bool dialogs : {false, true}) {
    SCOPED_TRACE(dialogs ? "wrong password" : "no dialogs");
    CWininetFetcher fetcher(dialogs);
    given_password = "not-" + password;
    EXPECT_FALSE(fetcher.Open(TlsUrl(path)));
    EXPECT_EQ(fetcher.open_error(), kCredentialsRefused);
    // Every refused send leads to one question, up to the limit. Without dialogs the first 401
    // ends the Open and nobody is asked.
    EXPECT_EQ(asked, dialogs ? kMaxSends : 0);
  }
  const std::vector<std::string> refused = LoggedStatuses(path);
  // One send without dialogs and kMaxSends with them make up the least number of log lines.
  EXPECT_GE(refused.size(), static_cast<size_t>(kMaxSends) + 1);
  EXPECT_EQ(std::count(refused.begin(), refused.end(), "401"), static_cast<long>(refused.size()));
  asked = 0;
  {
    CWininetFetcher fetcher(true);
    given_password = password;
    ASSERT_TRUE(fetcher.Open(TlsUrl(path)));
    EXPECT_EQ(fetcher.StatusCode(), 200u);
    EXPECT_EQ(fetcher.open_error(), 0u);
    // The first send is refused and asks once, and the second carries the right password, so one
    // question is enough.
    EXPECT_EQ(asked, 1);
    std::vector<char> chunk;
    const DWORD read = fetcher.ReadChunk(&chunk);
    EXPECT_EQ(std::string(chunk.data(), read), "the secret");
  }
  const std::vector<std::string> answered = LoggedStatuses(path);
  ASSERT_FALSE(answered.empty());
  EXPECT_EQ(answered.back(), "200");
  // The dialog refers to locals of this test, so it is taken out before they go.
  SetInternetDialogForTesting(nullptr);
  ::DeleteFileA(TlsFile("auth\\" + name).c_str());
}

TEST(WininetFetcherTest, RefusesOtherSchemesLongUrlsAndUnansweredCredentials) {
  CWininetFetcher fetcher(false);
  ASSERT_TRUE(fetcher.IsAvailable());
  EXPECT_FALSE(fetcher.Open("ftp://127.0.0.1/x"));
  // 17 characters in front and 2048 behind make a URL of 2065, which must not open.
  EXPECT_FALSE(fetcher.Open("http://127.0.0.1/" + std::string(2048, 'a')));
  // The host has 64 characters, one more than a DNS label may have.
  EXPECT_FALSE(fetcher.Open("http://" + std::string(64, 'h') + "/x"));
  const std::string faults = "http://127.0.0.1:" + ReadPort(HTTP_FAULTS_PORT_FILE);
  EXPECT_FALSE(fetcher.Open(faults + "/auth"));
  // A 404 still counts as opened: Open tells whether an answer came, and StatusCode tells what it
  // was. The fetcher also has to work after the refusals above.
  ASSERT_TRUE(fetcher.Open(faults + "/not-found"));
  EXPECT_EQ(fetcher.StatusCode(), 404u);
}

TEST(WininetFetcherTest, TheSeamMakesWininetUnavailable) {
  EXPECT_TRUE(WininetAvailable());
  SetWininetUnavailableForTesting(true);
  EXPECT_FALSE(WininetAvailable());
  EXPECT_FALSE(GetSharedFetcher());
  // The switch holds for the whole process, so it is put back for the tests that run later.
  SetWininetUnavailableForTesting(false);
}

}  // namespace
}  // namespace wexlor
