#include "client-runtime/control/site_origin.h"

namespace wexlor {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

bool HasNonAscii(const std::string& text) {
  for (char c : text) {
    if (!IsAscii(c)) return true;
  }
  return false;
}

std::string ToLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = Lower(c);
  return lower;
}

unsigned DefaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

// RFC 3986 scheme: a letter, then letters, digits, "+", "-" and ".".
bool ValidScheme(std::string_view scheme) {
  if (scheme.empty() || !IsAlpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Dot-separated labels of letters, digits, "-", "_" (which intranet names
// use) and non-ASCII characters, none empty; or an IPv6 literal in brackets.
bool ValidHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2)) {
      if (!IsDigit(c) && !(Lower(c) >= 'a' && Lower(c) <= 'f') && c != ':' && c != '.') {
        return false;
      }
    }
    return true;
  }
  size_t label = 0;
  for (char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (IsAlpha(c) || IsDigit(c) || c == '-' || c == '_' || !IsAscii(c)) {
      ++label;
    } else {
      return false;
    }
  }
  return label > 0;
}

// "1" to "65535" without a sign or leading zeros.
std::optional<unsigned> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
  unsigned port = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535) return std::nullopt;
  return port;
}

// scheme "://" authority, with the authority given whole; the rest of the
// address is the caller's.
std::optional<Origin> ParseOrigin(std::string_view scheme, std::string_view authority,
                                  bool allow_subdomains) {
  if (!ValidScheme(scheme)) return std::nullopt;
  Origin origin;
  origin.scheme = ToLower(scheme);
  std::string_view host = authority;
  std::string_view port;
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    const std::optional<unsigned> number = ParsePort(port);
    if (!number) return std::nullopt;
    origin.port = *number;
  } else {
    origin.port = DefaultPort(origin.scheme);
  }
  if (allow_subdomains && host.substr(0, 2) == "*.") {
    origin.subdomains = true;
    host.remove_prefix(2);
  }
  if (!ValidHost(host)) return std::nullopt;
  origin.host = ToLower(host);
  return origin;
}

// Splits "scheme://rest" at the "://".
bool SplitScheme(std::string_view url, std::string_view* scheme, std::string_view* rest) {
  const size_t separator = url.find("://");
  if (separator == std::string_view::npos) return false;
  *scheme = url.substr(0, separator);
  *rest = url.substr(separator + 3);
  return true;
}

}  // namespace

std::optional<Origin> PageOrigin(std::string_view url) {
  std::string_view scheme, rest;
  if (!SplitScheme(url, &scheme, &rest)) return std::nullopt;
  // A backslash ends the authority as a slash does for a browser.
  const size_t end = rest.find_first_of("/\\?#");
  const std::string_view authority = rest.substr(0, end);
  // User information ("user@host") makes the host hard to read at a glance
  // and is a known way to dress up one site as another: never admitted.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  return ParseOrigin(scheme, authority, false);
}

std::optional<Origin> ListedOrigin(std::string_view name) {
  std::string_view scheme, authority;
  if (!SplitScheme(name, &scheme, &authority)) return std::nullopt;
  if (authority.find_first_of("/\\?#@") != std::string_view::npos) return std::nullopt;
  return ParseOrigin(scheme, authority, true);
}

bool OriginAdmitted(const Origin& page, const Origin& listed) {
  if (page.scheme != listed.scheme || page.port != listed.port) return false;
  // A non-ASCII host matches only the very name listed: lookalikes of listed
  // names are not to be told apart here.
  if (!listed.subdomains || HasNonAscii(page.host)) {
    return !listed.subdomains && page.host == listed.host;
  }
  const std::string& parent = listed.host;
  return page.host.size() > parent.size() + 1 &&
         page.host.compare(page.host.size() - parent.size(), parent.size(), parent) == 0 &&
         page.host[page.host.size() - parent.size() - 1] == '.';
}

bool PageAdmitted(std::string_view url, const std::vector<std::string>& listed) {
  const std::optional<Origin> page = PageOrigin(url);
  if (!page) return false;
  for (const std::string& name : listed) {
    const std::optional<Origin> site = ListedOrigin(name);
    if (site && OriginAdmitted(*page, *site)) return true;
  }
  return false;
}

}  // namespace wexlor
