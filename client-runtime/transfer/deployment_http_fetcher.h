// DeploymentHTTPFetcher: for pages and the launcher, a URL fetched into
// memory, percent-encoding, and a check whether a URL's server answers.
#pragma once

#include <windows.h>

#include <string>

#include "client-runtime/transfer/fetch_socket.h"
#include "framework/com_object.h"
#include "wexlor.h"

namespace wexlor {

class CDeploymentHTTPFetcher : public fw::ComObject<CDeploymentHTTPFetcher, IDeploymentHTTPFetcher> {
 public:
  HRESULT STDMETHODCALLTYPE get_URL(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_URL(BSTR value) override;
  // Fetches URL into memory (https through WinInet), dispatching the
  // thread's messages until the transfer ends; a closing message (WM_QUIT,
  // WM_DESTROY, WM_NCDESTROY, SC_CLOSE) ends the wait early and stays
  // queued. True when the server accepted the connection (and, for https,
  // its certificate checked out) and its reply arrived whole.
  HRESULT STDMETHODCALLTYPE Connect(VARIANT_BOOL* connected) override;
  HRESULT STDMETHODCALLTYPE get_HTMLBody(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_HTTPHeaders(BSTR* value) override;
  // Accepted and ignored.
  HRESULT STDMETHODCALLTYPE put_HTTPHeaders(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_EncodeData(VARIANT_BOOL* value) override;
  // Only VARIANT_TRUE sets it.
  HRESULT STDMETHODCALLTYPE put_EncodeData(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE EncodeString(BSTR text, BSTR* encoded) override;
  // The connection check with its dialog, captioned with ApplicationName.
  HRESULT STDMETHODCALLTYPE IsURLAlive(BSTR url, VARIANT_BOOL* alive) override;
  HRESULT STDMETHODCALLTYPE get_ApplicationName(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_ApplicationName(BSTR value) override;

 private:
  std::string application_name_;
  std::string url_;
  bool encode_data_ = false;
  CFetchSocket job_;
};

}  // namespace wexlor
