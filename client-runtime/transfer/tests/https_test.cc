// Both routes over TLS against the TLS nginx: whole files into a file and
// into memory, and the servers whose certificates do not check out.
#include <gtest/gtest.h>

#include <string>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/tests/transfer_fixture.h"
#include "testing/http-faults/fault_body.h"
#include "testing/loopback_listener.h"

namespace wexlor {
namespace {

using http_faults::FaultBody;
using testing_support::ReadFileText;
using namespace transfer_test;

using HttpsTest = RoutesTest;

TEST_P(HttpsTest, FetchesIntoAFileAndIntoMemory) {
  // More than one receive of the socket route, and records cut across them.
  const std::string content = FaultBody(kReceiveChunk + 17);
  WriteBinary(TlsFile("tls.bin"), content);
  const std::string target = temp_.Join("tls.bin");
  ASSERT_TRUE(Fetch(TlsUrl("/tls.bin"), target));
  EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
  EXPECT_TRUE(ReadFileText(target) == content);
  EXPECT_EQ(job_.sha256(), common::Sha256Hex(content));

  ASSERT_TRUE(Fetch(TlsUrl("/tls.bin"), ""));
  EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
  EXPECT_TRUE(job_.connected());
  EXPECT_TRUE(job_.body() == content);
  EXPECT_EQ(job_.body_bytes(), static_cast<long>(content.size()));
  const std::string& head = job_.header_text();
  EXPECT_EQ(head.substr(0, 15), "HTTP/1.1 200 OK") << head;
  EXPECT_NE(head.find("Content-Length: " + std::to_string(content.size()) + "\r\n"), std::string::npos) << head;
  ASSERT_GE(head.size(), 4u);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
  EXPECT_EQ(head.find("\r\n\r\n"), head.size() - 4);
}

// Each failure ends the job at once with its own status and a text that names
// the server and the URL; nothing is written and no dialog is asked.
TEST_P(HttpsTest, RefusesServersWhoseCertificatesDoNotCheckOut) {
  int dialogs = 0;
  SetInternetDialogForTesting([&](HWND, HINTERNET, DWORD, DWORD) {
    ++dialogs;
    return static_cast<DWORD>(ERROR_CANCELLED);
  });
  WriteBinary(TlsFile("refused.bin"), "not for you");
  const std::string closed = std::to_string(testing_support::LoopbackListener::ClosedPort());
  const std::string plain = ReadPort(std::string(NGINX_FOLDER) + "\\port");
  enum Routes { kBoth, kSocketOnly, kWininetOnly };
  const struct {
    const char* what;
    std::string url;
    std::string server;
    LONG code;
    const char* reason;
    Routes routes;
  } cases[] = {
      {"untrusted CA", TlsUrl("/refused.bin", "untrusted"), "localhost:" + TlsPort("untrusted"),
       IDS_CERTIFICATE_UNTRUSTED, "certification authority", kBoth},
      {"another name", TlsUrl("/refused.bin", "other-name"), "localhost:" + TlsPort("other-name"),
       IDS_CERTIFICATE_OTHER_NAME, "another name", kBoth},
      {"expired", TlsUrl("/refused.bin", "expired"), "localhost:" + TlsPort("expired"), IDS_CERTIFICATE_OUT_OF_DATE,
       "expired", kBoth},
      // Certificates name hosts, not addresses.
      {"address for a name", "https://127.0.0.1:" + TlsPort() + "/refused.bin", "127.0.0.1:" + TlsPort(),
       IDS_CERTIFICATE_OTHER_NAME, "another name", kBoth},
      // A plain HTTP server answers the handshake with a reply of its own.
      {"no TLS", "https://localhost:" + plain + "/refused.bin", "localhost:" + plain,
       ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "cannot be reached", kSocketOnly},
      {"nothing listening", "https://localhost:" + closed + "/refused.bin", "localhost:" + closed,
       ERROR_INTERNET_CANNOT_CONNECT, "cannot be reached", kWininetOnly},
  };
  for (const auto& c : cases) {
    if (c.routes == (GetParam() ? kSocketOnly : kWininetOnly)) continue;
    for (const std::string& target : {temp_.Join("refused.bin"), std::string()}) {
      SCOPED_TRACE(std::string(c.what) + (target.empty() ? " into memory" : " into a file"));
      ASSERT_TRUE(Fetch(c.url, target));
      ASSERT_EQ(sink_->codes.size(), 1u);
      EXPECT_EQ(sink_->codes[0], c.code);
      const std::string& text = sink_->texts[0];
      EXPECT_NE(text.find("The server " + c.server + " "), std::string::npos) << text;
      EXPECT_NE(text.find(c.url), std::string::npos) << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
      EXPECT_FALSE(job_.connected());
      EXPECT_TRUE(job_.body().empty());
      EXPECT_TRUE(job_.header_text().empty());
      if (!target.empty()) {
        EXPECT_FALSE(testing_support::FileExists(target));
      }
    }
  }
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(boxes_.empty());
  SetInternetDialogForTesting(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Routes, HttpsTest, ::testing::Values(false, true), RouteName);

}  // namespace
}  // namespace wexlor
