/*
 * Runs the client side of a TLS connection over Schannel without touching a socket: the caller
 * hands in the server's bytes and sends whatever is appended to to_send. Begin has to come first,
 * since it makes the credentials and the context that the rest works with. Receive gathers bytes
 * in arrived_ and drives Handshake until ServerCertificateError accepts the certificate, after
 * which Open decrypts records for the sink and Seal encrypts what goes out. The steps are chosen
 * by state_, and faults go through Fail, which records the error and drops the pending bytes.
 */
#include "client-runtime/transfer/tls_session.h"

#include <schannel.h>
#include <wincrypt.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "framework/bstr.h"
#include "framework/unique_resource.h"

namespace wexlor {
namespace {

// ContextBuffer depends on ISC_REQ_ALLOCATE_MEMORY: with it Schannel allocates the output tokens,
// which then have to go back through FreeContextBuffer.
constexpr ULONG kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;

// A token that Schannel allocated, freed with it.
class ContextBuffer {
 public:
  ContextBuffer() : buffer_{0, SECBUFFER_TOKEN, nullptr}, description_{SECBUFFER_VERSION, 1, &buffer_} {}
  ~ContextBuffer() {
    if (buffer_.pvBuffer) ::FreeContextBuffer(buffer_.pvBuffer);
  }
  // The description of a copy would still point at the buffer of the first object, and both would
  // free the same token.
  ContextBuffer(const ContextBuffer&) = delete;
  ContextBuffer& operator=(const ContextBuffer&) = delete;
  SecBufferDesc* description() { return &description_; }
  void AppendTo(std::string* out) const {
    // A handshake step may produce no token, in which case nothing is appended.
    if (buffer_.pvBuffer && buffer_.cbBuffer) out->append(static_cast<const char*>(buffer_.pvBuffer), buffer_.cbBuffer);
  }

 private:
  SecBuffer buffer_;
  SecBufferDesc description_;
};

using UniqueChain =
    fw::UniqueResource<PCCERT_CHAIN_CONTEXT, fw::NullHandleTraits<PCCERT_CHAIN_CONTEXT, &::CertFreeCertificateChain>>;
using UniqueCertificate =
    fw::UniqueResource<PCCERT_CONTEXT, fw::NullHandleTraits<PCCERT_CONTEXT, &::CertFreeCertificateContext>>;

// What the chain may leave open: whether a certificate was revoked.
constexpr DWORD kUnknownRevocation = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

// The certificate failures of the chain policy, in WinInet's terms.
DWORD PolicyError(DWORD error) {
  switch (error) {
    case 0:
      return 0;
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
      return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    case static_cast<DWORD>(CERT_E_EXPIRED):
    case static_cast<DWORD>(CERT_E_VALIDITYPERIODNESTING):
      return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    case static_cast<DWORD>(CRYPT_E_REVOKED):
      return ERROR_INTERNET_SEC_CERT_REVOKED;
    case static_cast<DWORD>(CERT_E_REVOCATION_FAILURE):
      return ERROR_INTERNET_SEC_CERT_REV_FAILED;
    default:
      // A policy error without a case of its own is still a refusal, so a code unknown here cannot
      // turn into 0 and pass.
      return ERROR_INTERNET_INVALID_CA;
  }
}

}  // namespace

// Works in two stages: the chain is built and its own status read, then the SSL policy compares
// the certificate with the server name. A result of 0 needs both to agree.
DWORD ServerCertificateError(PCCERT_CONTEXT certificate, const std::string& server_name) {
  LPSTR server_use[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA chain_para{};
  chain_para.cbSize = sizeof chain_para;
  chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
  chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = server_use;
  // Nothing is fetched from the network, so that no check waits on a server:
  // the chain is what the server sent and the machine holds, and revocation
  // is known only from lists the machine already has.
  const DWORD chain_flags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL | CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                            CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY;
  UniqueChain chain;
  // The certificate's own store is passed along because it holds the intermediates that came with
  // it; without them a chain may not reach its root.
  if (!::CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chain_para, chain_flags,
                                 nullptr, chain.put())) {
    return ERROR_INTERNET_INVALID_CA;
  }
  // NOTE: the chain's own status is read first; Wine's policy passes a chain
  // that ends short of any root.
  const DWORD chain_errors = chain.get()->TrustStatus.dwErrorStatus;
  // The order picks the reason that is reported: a certificate both revoked and expired counts as
  // revoked, and the general refusal comes last.
  if (chain_errors & CERT_TRUST_IS_REVOKED) return ERROR_INTERNET_SEC_CERT_REVOKED;
  if (chain_errors & CERT_TRUST_IS_NOT_TIME_VALID) return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
  // The mask takes out the bits for an unknown revocation state. If only those are set the result
  // is 0 and the check goes on; an untrusted root beside them still refuses.
  if (chain_errors & ~kUnknownRevocation) return ERROR_INTERNET_INVALID_CA;

  std::wstring wide_name = fw::Widen(server_name);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // A revocation state that cannot be known does not fail the server.
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_REVOCATION;
  // Only the pointer is stored, so wide_name has to live until the policy call below is done.
  ssl.pwszServerName = wide_name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // The return value only says whether the policy could be checked. The verdict is in
  // status.dwError, so both have to be looked at.
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
    return ERROR_INTERNET_INVALID_CA;
  }
  return PolicyError(status.dwError);
}

TlsSession::TlsSession(std::string server_name) : server_name_(std::move(server_name)) {}

TlsSession::~TlsSession() {
  // The context was made from the credentials and goes first. The flags keep handles that were not
  // obtained from being released.
  if (have_context_) ::DeleteSecurityContext(&context_);
  if (have_credentials_) ::FreeCredentialsHandle(&credentials_);
}

bool TlsSession::Begin(std::string* to_send) {
  SCHANNEL_CRED schannel{};
  schannel.dwVersion = SCHANNEL_CRED_VERSION;
  // The certificate is checked here, the same way on every system.
  schannel.dwFlags = SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_MANUAL_CRED_VALIDATION;
  TimeStamp expiry{};
  if (::AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr, &schannel,
                                  nullptr, nullptr, &credentials_, &expiry) != SEC_E_OK) {
    return Fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
  }
  have_credentials_ = true;
  ContextBuffer token;
  ULONG granted = 0;
  const SECURITY_STATUS status =
      ::InitializeSecurityContextA(&credentials_, nullptr, server_name_.data(), kContextFlags, 0, 0, nullptr, 0,
                                   &context_, token.description(), &granted, &expiry);
  // No server bytes have been given yet, so a request to continue is the only good answer; even
  // SEC_E_OK counts as a failure here.
  if (status != SEC_I_CONTINUE_NEEDED) return Fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
  have_context_ = true;
  token.AppendTo(to_send);
  return true;
}

bool TlsSession::Receive(const char* data, size_t length, std::string* to_send, const PlainSink& plain) {
  if (state_ == State::kFailed) return false;
  // Bytes after the server's close are dropped without an error, so the caller has to look at
  // state() to learn that the session ended.
  if (state_ == State::kClosed) return true;
  arrived_.insert(arrived_.end(), data, data + length);
  if (state_ == State::kHandshaking) {
    // The size counts bytes held over from earlier calls, so a message that stays incomplete
    // cannot make arrived_ grow without end.
    if (arrived_.size() > kTlsHandshakeLimit) return Fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
    if (!Handshake(to_send)) return false;
    if (state_ == State::kHandshaking) return true;
  }
  // Reached in the same call that finishes the handshake, so records that arrived together with
  // its last message are not left waiting for more bytes.
  return Open(plain, to_send);
}

bool TlsSession::Handshake(std::string* to_send) {
  // One call may take only part of what has arrived, so the loop goes on until nothing is left, a
  // message is incomplete or the handshake ends.
  while (!arrived_.empty()) {
    SecBuffer in[2] = {{static_cast<ULONG>(arrived_.size()), SECBUFFER_TOKEN, arrived_.data()},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc in_description{SECBUFFER_VERSION, 2, in};
    ContextBuffer token;
    ULONG granted = 0;
    TimeStamp expiry{};
    const SECURITY_STATUS status =
        ::InitializeSecurityContextA(&credentials_, &context_, server_name_.data(), kContextFlags, 0, 0,
                                     &in_description, 0, nullptr, token.description(), &granted, &expiry);
    // Nothing is consumed here: the partial message stays in arrived_ and is offered again as a
    // whole once Receive has added more.
    if (status == SEC_E_INCOMPLETE_MESSAGE) return true;
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) return Fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
    token.AppendTo(to_send);
    // Schannel turns the second buffer into SECBUFFER_EXTRA when bytes are left over: with 1000
    // arrived and 200 extra, the first 800 are dropped.
    Consume(arrived_.size() - (in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0));
    if (status == SEC_E_OK) {
      UniqueCertificate certificate;
      if (::QueryContextAttributesA(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, certificate.put()) != SEC_E_OK ||
          ::QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK) {
        return Fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
      }
      // Schannel was told not to validate the certificate, so a finished handshake proves nothing
      // about the server. This check has to pass before state_ becomes kOpen, and it runs again
      // after a renegotiation.
      const DWORD refused = ServerCertificateError(certificate.get(), server_name_);
      if (refused) return Fail(refused);
      state_ = State::kOpen;
      return true;
    }
  }
  return true;
}

bool TlsSession::Open(const PlainSink& plain, std::string* to_send) {
  // Counts the bytes of arrived_ that are done with, so that they are erased in one go and not
  // after every record.
  size_t taken = 0;
  bool wanted = true;
  while (wanted && taken < arrived_.size()) {
    // DecryptMessage works in place and wants four buffers, which it relabels as header, data,
    // trailer and extra. The plaintext therefore lies inside arrived_ and is gone once Consume
    // runs.
    SecBuffer buffers[4] = {{static_cast<ULONG>(arrived_.size() - taken), SECBUFFER_DATA, arrived_.data() + taken},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = ::DecryptMessage(&context_, &description, 0, nullptr);
    // The rest is a partial record, which stays in arrived_ until more bytes come.
    if (status == SEC_E_INCOMPLETE_MESSAGE) break;
    if (status == SEC_I_CONTEXT_EXPIRED) {
      // The server's close_notify: nothing after it counts.
      state_ = State::kClosed;
      arrived_.clear();
      return true;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) return Fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
    const SecBuffer* extra = nullptr;
    for (const SecBuffer& buffer : buffers) {
      if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer) {
        // When the sink returns false the loop ends after this record, and records not yet
        // decrypted stay in arrived_.
        wanted = plain(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
      }
      if (buffer.BufferType == SECBUFFER_EXTRA) extra = &buffer;
    }
    // The extra bytes reach to the end of arrived_, so the new offset counts from the back: of
    // 5000 bytes with 1200 extra, 3800 are taken.
    taken = arrived_.size() - (extra ? extra->cbBuffer : 0);
    if (status == SEC_I_RENEGOTIATE) {
      // The server wants the handshake again (a TLS 1.3 ticket, say): it goes
      // on with what follows, and the records after it once it is done.
      Consume(taken);
      // Handshake reads arrived_ from its start, so the finished records had to be erased first
      // and the offset begins again at 0.
      taken = 0;
      state_ = State::kHandshaking;
      if (!Handshake(to_send)) return false;
      // The handshake needs more bytes. As state_ is kHandshaking, the next Receive goes on with
      // it, and Seal refuses until it is done.
      if (state_ == State::kHandshaking) return true;
    }
  }
  Consume(taken);
  return true;
}

bool TlsSession::Seal(const std::string& plain, std::string* to_send) {
  // Refuses without changing state_ or error_, so calling this too early does not break the
  // session.
  if (state_ != State::kOpen) return false;
  std::vector<char> record;
  for (size_t at = 0; at < plain.size();) {
    // Schannel limits the size of one record: with a cbMaximumMessage of 16384, 40000 bytes go out
    // as 16384, 16384 and 7232. An empty text makes no record and still returns true.
    const size_t piece = std::min<size_t>(plain.size() - at, sizes_.cbMaximumMessage);
    record.resize(sizes_.cbHeader + piece + sizes_.cbTrailer);
    std::memcpy(record.data() + sizes_.cbHeader, plain.data() + at, piece);
    SecBuffer buffers[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                            {static_cast<ULONG>(piece), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
                            {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + piece},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
    // Encrypts in place. If a later piece fails, the records of the earlier ones are already in
    // to_send.
    if (::EncryptMessage(&context_, 0, &description, 0) != SEC_E_OK) return Fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
    // The trailer may be shorter than its room.
    to_send->append(record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer);
    to_send->append(static_cast<const char*>(buffers[2].pvBuffer), buffers[2].cbBuffer);
    at += piece;
  }
  return true;
}

bool TlsSession::Fail(DWORD error) {
  state_ = State::kFailed;
  error_ = error;
  arrived_.clear();
  // Returning false lets callers write return Fail(...) and record the error in the same step.
  return false;
}

void TlsSession::Consume(size_t consumed) {
  // Moves the remaining bytes to the front, so pointers into arrived_ from a Schannel call are
  // stale afterwards. The count must not exceed the size of arrived_.
  arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(consumed));
}

}  // namespace wexlor
