// The client side of one TLS connection whose bytes its owner moves: the
// system's Schannel makes the handshake and the records, and the server's
// certificate chain is checked against the machine's trusted roots for the
// name that the client asked for.
#pragma once

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <windows.h>
#include <wincrypt.h>
#include <security.h>

#include <functional>
#include <string>
#include <vector>

namespace wexlor {

// Bytes from the server that a handshake may hold before it is done.
inline constexpr size_t kTlsHandshakeLimit = 1024 * 1024;

// Why a server certificate does not check out, as WinInet names it (so that
// both routes give a failure the same status and text): 0 when it does.
DWORD ServerCertificateError(PCCERT_CONTEXT certificate, const std::string& server_name);

class TlsSession {
 public:
  enum class State { kHandshaking, kOpen, kClosed, kFailed };
  // Told each piece of plaintext, which lives only during the call; false
  // stops the delivery of the rest.
  using PlainSink = std::function<bool(const char* data, size_t length)>;

  explicit TlsSession(std::string server_name);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Starts the handshake; appends what goes to the server to `to_send`.
  bool Begin(std::string* to_send);
  // Takes bytes from the server. While the handshake runs, what goes back is
  // appended to `to_send`, and the session opens once the server's
  // certificate checks out; then every whole record's plaintext goes to
  // `plain`. False once the session failed (error() tells why).
  bool Receive(const char* data, size_t length, std::string* to_send, const PlainSink& plain);
  // Seals `plain` into records appended to `to_send`; the session is open.
  bool Seal(const std::string& plain, std::string* to_send);

  State state() const { return state_; }
  // Of a failed session: a certificate error of ServerCertificateError, or
  // ERROR_INTERNET_SECURITY_CHANNEL_ERROR for any other fault.
  DWORD error() const { return error_; }

 private:
  // Runs the handshake over what has arrived; false once it failed.
  bool Handshake(std::string* to_send);
  // Opens the records of what has arrived; false when that failed.
  bool Open(const PlainSink& plain, std::string* to_send);
  bool Fail(DWORD error);
  // Drops the first `consumed` bytes of what arrived.
  void Consume(size_t consumed);

  std::string server_name_;
  CredHandle credentials_{};
  bool have_credentials_ = false;
  CtxtHandle context_{};
  bool have_context_ = false;
  SecPkgContext_StreamSizes sizes_{};
  State state_ = State::kHandshaking;
  DWORD error_ = 0;
  std::vector<char> arrived_;  // bytes from the server not yet taken
};

}  // namespace wexlor
