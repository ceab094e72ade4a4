#include "client-runtime/transfer/deployment_http_fetcher.h"

#include "client-runtime/transfer/connect_check_dialog.h"
#include "client-runtime/transfer/url_rules.h"
#include "framework/bstr.h"
#include "framework/message_wait.h"
#include "framework/variant.h"

namespace wexlor {

HRESULT CDeploymentHTTPFetcher::get_URL(BSTR* value) { return fw::ReturnBstr(url_, value); }
HRESULT CDeploymentHTTPFetcher::put_URL(BSTR value) { return fw::StoreBstr(value, &url_); }

HRESULT CDeploymentHTTPFetcher::Connect(VARIANT_BOOL* connected) try {
  if (!connected) return E_POINTER;
  job_.Reset();
  job_.set_url(url_);
  job_.set_encode_name(encode_data_);
  if (!job_.Start()) return fw::ReturnBool(false, connected);
  // A closing message stays queued for the caller's loop; the transfer then
  // goes on without anyone waiting.
  fw::PumpMessagesUntil([this] { return job_.finished(); }, INFINITE, fw::IsClosingMessage);
  // A server that closes without a status line did not answer; a body cut
  // short (by the server, a stall or the memory limit) is no answer either.
  return fw::ReturnBool(job_.connected() && job_.answered() && !job_.cut_short(), connected);
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT CDeploymentHTTPFetcher::get_HTMLBody(BSTR* value) { return fw::ReturnBstr(job_.body(), value); }
HRESULT CDeploymentHTTPFetcher::get_HTTPHeaders(BSTR* value) { return fw::ReturnBstr(job_.header_text(), value); }
HRESULT CDeploymentHTTPFetcher::put_HTTPHeaders(BSTR) { return S_OK; }

HRESULT CDeploymentHTTPFetcher::get_EncodeData(VARIANT_BOOL* value) { return fw::ReturnBool(encode_data_, value); }
HRESULT CDeploymentHTTPFetcher::put_EncodeData(VARIANT_BOOL value) {
  encode_data_ = fw::IsVariantTrue(value);
  return S_OK;
}

HRESULT CDeploymentHTTPFetcher::EncodeString(BSTR text, BSTR* encoded) try {
  return fw::ReturnBstr(UrlEncode(fw::FromBstr(text), kUrlSafeFirst, kUrlSafeSecond, AnsiLetterOrDigit), encoded);
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT CDeploymentHTTPFetcher::IsURLAlive(BSTR url, VARIANT_BOOL* alive) try {
  if (!alive) return E_POINTER;
  CConnectCheckDlg dialog(fw::FromBstr(url), application_name_);
  return fw::ReturnBool(dialog.Run(), alive);
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT CDeploymentHTTPFetcher::get_ApplicationName(BSTR* value) { return fw::ReturnBstr(application_name_, value); }
HRESULT CDeploymentHTTPFetcher::put_ApplicationName(BSTR value) { return fw::StoreBstr(value, &application_name_); }

}  // namespace wexlor
