/*
 * Turns the error of a failed open into a status code and a readable text, and wraps both as the
 * end of a route. OpenFailedEnd relies on DescribeOpenFailure, which tries the table of known
 * errors first and falls back to a general text carrying the system's reason.
 */
#include "client-runtime/transfer/open_failure.h"

#include <wininet.h>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/url_rules.h"
#include "client-runtime/transfer/wininet_fetcher.h"
#include "framework/strings.h"

namespace wexlor {
namespace {

// The failures that have a text of their own; any other is "cannot be reached".
const struct {
  // Compared for equality with the error passed in; the first match wins.
  DWORD error;
  // String resource formatted with the server and the URL; its id also serves as the reported
  // code.
  UINT text;
} kFailureTexts[] = {
    {ERROR_INTERNET_INVALID_CA, IDS_CERTIFICATE_UNTRUSTED},
    {ERROR_INTERNET_SEC_INVALID_CERT, IDS_CERTIFICATE_UNTRUSTED},
    {ERROR_INTERNET_SEC_CERT_ERRORS, IDS_CERTIFICATE_UNTRUSTED},
    {ERROR_INTERNET_SEC_CERT_CN_INVALID, IDS_CERTIFICATE_OTHER_NAME},
    {ERROR_INTERNET_SEC_CERT_DATE_INVALID, IDS_CERTIFICATE_OUT_OF_DATE},
    {ERROR_INTERNET_SEC_CERT_REV_FAILED, IDS_CERTIFICATE_REVOKED},
    {ERROR_INTERNET_SEC_CERT_REVOKED, IDS_CERTIFICATE_REVOKED},
    {kCredentialsRefused, IDS_CREDENTIALS_REFUSED},
};

}  // namespace

OpenFailure DescribeOpenFailure(DWORD error, const std::string& url) {
  // A job that ended before any Open still failed.
  if (error == 0) return {IDS_HTTP_NOT_OK, fw::FormatResourceString(IDS_HTTP_NOT_OK, {url})};
  const HttpUrlParts parts = SplitHTTPURL(url);
  // The port appears only when the URL spelled it out, as in "host:8080".
  const std::string server = parts.port_written ? parts.host + ":" + std::to_string(parts.port) : parts.host;
  for (const auto& known : kFailureTexts) {
    if (known.error == error) {
      return {static_cast<long>(known.text), fw::FormatResourceString(known.text, {server, url})};
    }
  }
  // Tries the WinInet module's own message table, then the system's text, then the bare number, so
  // the reason is never empty.
  std::string reason = fw::MessageTableText(::GetModuleHandleA(kWininetLibraryName), error);
  if (reason.empty()) reason = fw::SystemErrorText(error);
  if (reason.empty()) reason = std::to_string(error);
  // Here the code is the raw error, not a resource id as for the table's entries.
  return {static_cast<long>(error), fw::FormatResourceString(IDS_SERVER_UNREACHABLE, {server, url, reason})};
}

RouteEnd OpenFailedEnd(DWORD error, const std::string& url) {
  const OpenFailure failure = DescribeOpenFailure(error, url);
  RouteEnd end;
  end.closed = false;
  end.code = failure.code;
  end.text = failure.text;
  return end;
}

}  // namespace wexlor
