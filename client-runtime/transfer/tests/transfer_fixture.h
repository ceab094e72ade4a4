// The fixture of the transfer tests: a job with a recording sink, and the
// addresses of nginx and the misbehaving server that the ctest fixture runs.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "client-runtime/transfer/fetch_socket.h"
#include "client-runtime/transfer/route_choice.h"
#include "client-runtime/transfer/wininet_fetcher.h"
#include "framework/bstr.h"
#include "framework/com_object.h"
#include "framework/com_ptr.h"
#include "framework/message_box.h"
#include "framework/message_wait.h"
#include "testing/recording_sink.h"
#include "testing/test_support.h"

namespace wexlor {
namespace transfer_test {

constexpr DWORD kTimeLimitMs = 20000;

inline std::string ReadPort(const std::string& file) {
  std::ifstream in(file);
  std::string port;
  in >> port;
  return port;
}

inline void WriteBinary(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The TLS nginx: the port of the certificate `name` ("" for the good one,
// else "other-name", "expired" or "untrusted"), its URLs and its files.
inline std::string TlsPort(const std::string& name = "") {
  return ReadPort(std::string(NGINX_TLS_FOLDER) + "\\port" + (name.empty() ? "" : "." + name));
}
inline std::string TlsUrl(const std::string& path, const std::string& name = "") {
  return "https://localhost:" + TlsPort(name) + path;
}
inline std::string TlsFile(const std::string& name) { return std::string(NGINX_TLS_FOLDER) + "\\root\\" + name; }

using RecordingSink = testing_support::RecordingSink;

// A job with a recording sink, the English texts, message boxes answered,
// and every transfer on the WinInet route when `wininet`, else on the socket
// (WinInet then counting as unavailable).
class TransferTest : public ::testing::Test {
 public:
  explicit TransferTest(bool wininet) : wininet_(wininet) {}

 protected:
  void SetUp() override {
    ASSERT_TRUE(language_.Load("Wexlor", "eng"));
    fw::SetMessageBoxHookForTesting([this](const std::string& text, const std::string& caption, UINT) {
      boxes_.push_back(caption + ": " + text);
      return IDOK;
    });
    sink_.attach(new RecordingSink());
    job_.SetSink(sink_.get());
    SetRouteForTesting(wininet_ ? RouteKind::kWininet : RouteKind::kSocket);
  }
  void TearDown() override {
    job_.Reset();
    SetRouteForTesting(std::nullopt);
    fw::SetMessageBoxHookForTesting(nullptr);
    language_.reset();
  }

  static std::string FaultUrl(const std::string& path) {
    return "http://127.0.0.1:" + ReadPort(HTTP_FAULTS_PORT_FILE) + path;
  }
  static std::string NginxUrl(const std::string& path) {
    return "http://127.0.0.1:" + ReadPort(std::string(NGINX_FOLDER) + "\\port") + path;
  }
  static std::string NginxFile(const std::string& name) { return std::string(NGINX_FOLDER) + "\\root\\" + name; }
  // Starts the job and pumps messages until it has finished or the limit passed.
  ::testing::AssertionResult Fetch(const std::string& url, const std::string& target, bool digest = true) {
    job_.Reset();
    sink_->reports.clear();
    sink_->codes.clear();
    sink_->texts.clear();
    job_.set_url(url);
    job_.set_target_path(target);
    job_.set_digest(digest);
    if (!job_.Start()) return ::testing::AssertionFailure() << "Start refused " << url;
    if (!fw::PumpMessagesUntil([this] { return job_.finished(); }, kTimeLimitMs)) {
      return ::testing::AssertionFailure() << "not finished in time: " << url;
    }
    return ::testing::AssertionSuccess();
  }

  LONG LastCode() const { return sink_->codes.empty() ? 0 : sink_->codes.back(); }

  bool wininet_;
  testing_support::LanguageModule language_;
  fw::ComPtr<RecordingSink> sink_;
  CFetchSocket job_;
  testing_support::TempDir temp_;
  std::vector<std::string> boxes_;
};

// A test run once per route: WinInet when the parameter is set, else the
// socket (see RouteName).
class RoutesTest : public TransferTest, public ::testing::WithParamInterface<bool> {
 public:
  RoutesTest() : TransferTest(GetParam()) {}

 protected:
  void TearDown() override {
    TransferTest::TearDown();
    ReleaseSharedFetcher();
  }
  // A resource of the misbehaving server that the other route's run does
  // not ask for.
  static std::string Own(const std::string& path) {
    return path + (path.find('?') == std::string::npos ? "?" : "&") + (GetParam() ? "wininet" : "socket");
  }
};

// The name of a RoutesTest run.
inline std::string RouteName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Wininet" : "Socket";
}

}  // namespace transfer_test
}  // namespace wexlor
