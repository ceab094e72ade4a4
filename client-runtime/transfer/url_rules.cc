/*
 * Works out, on plain strings, how URLs are encoded, split, redirected and joined, and where a
 * download lands on disk. The functions keep no state between calls, so no order of calls is
 * needed. Schemes are told by one case-sensitive prefix check. The two functions that build a
 * target path answer with an empty string when the file name could lead out of its folder, so a
 * caller has to test for that before it uses the path.
 */
#include "client-runtime/transfer/url_rules.h"

namespace wexlor {
namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";
constexpr std::string_view kFile = "file://";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The part of a URL after its last "/" (all of it when there is none).
std::string_view LastSegment(std::string_view url) {
  const size_t slash = url.rfind('/');
  return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

// A name that stays inside the folder it is put in: no separator, no drive
// or stream colon, not "." or "..".
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos;
}

std::string WithBackslash(std::string_view folder) {
  std::string result(folder);
  if (result.empty() || result.back() != '\\') result += '\\';
  return result;
}

}  // namespace

bool AsciiLetterOrDigit(char c) {
  // Spelled-out ranges keep the locale out of it; a byte above 0x7F is neither letter nor digit,
  // so UrlEncode escapes it.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string UrlEncode(std::string_view text, std::string_view first_set, std::string_view second_set,
                      LetterOrDigit letter_or_digit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    // "%" is in neither kUrlSafeFirst nor kUrlSafeSecond, so with those sets text must be encoded
    // only once: "a b" becomes "a%20b", and a second pass would give "a%2520b".
    if (letter_or_digit(c) || first_set.find(c) != std::string_view::npos ||
        second_set.find(c) != std::string_view::npos) {
      result += c;
    } else {
      // Where char is signed, a byte such as 0xE9 is negative and would index in front of kHex; as
      // unsigned it splits into 0xE and 0x9 and gives "%E9".
      const auto byte = static_cast<unsigned char>(c);
      result += '%';
      result += kHex[byte >> 4];
      result += kHex[byte & 0xF];
    }
  }
  return result;
}

std::string EncodeLastSegment(std::string_view url, LetterOrDigit letter_or_digit) {
  const size_t slash = url.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == url.size()) return std::string(url);
  return std::string(url.substr(0, slash + 1)) +
         UrlEncode(url.substr(slash + 1), kUrlSafeFirst, kUrlSafeSecond, letter_or_digit);
}

HttpUrlParts SplitHTTPURL(std::string_view url) {
  // The scheme is dropped without a trace, so an https URL without a port still reports 80;
  // port_written tells the caller that the number is only the default.
  if (StartsWith(url, kHttps)) url.remove_prefix(kHttps.size());
  if (StartsWith(url, kHttp)) url.remove_prefix(kHttp.size());
  HttpUrlParts parts;
  const size_t slash = url.find('/');
  std::string_view host = url.substr(0, slash);
  parts.path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  const size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    unsigned port = 0;
    for (size_t i = colon + 1; i < host.size() && host[i] >= '0' && host[i] <= '9'; ++i) {
      port = port * 10 + static_cast<unsigned>(host[i] - '0');
      // Checked after each digit, so the number cannot wrap however long the port is: "70000"
      // passes 7000, reaches 70000 and ends as 0.
      if (port > 65535) {
        port = 0;
        break;
      }
    }
    parts.port = port;
    parts.port_written = true;
    host = host.substr(0, colon);
  }
  parts.host = std::string(host);
  return parts;
}

std::string RedirectTarget(std::string_view url, std::string_view location) {
  location = location.substr(0, location.find('#'));
  for (const char c : location) {
    // The cast keeps bytes from 0x80 up, negative where char is signed, from being refused as
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "";
  }
  if (location.empty()) return "";
  const bool secure = IsHttpsUrl(url);
  const std::string_view scheme = secure ? kHttps : kHttp;
  const size_t path_start = url.find('/', StartsWith(url, scheme) ? scheme.size() : 0);
  const std::string_view origin = url.substr(0, path_start);
  std::string target;
  if (StartsWith(location, kHttps) || StartsWith(location, kHttp)) {
    target = std::string(location);
  } else if (StartsWith(location, "//")) {
    target = std::string(scheme) + std::string(location.substr(2));
  } else if (StartsWith(location, "/")) {
    target = std::string(origin) + std::string(location);
  } else if (location.find(':') == std::string_view::npos || location.find(':') > location.find('/')) {
    // A relative path (no scheme before its first "/") goes in the request's folder.
    const std::string_view path = path_start == std::string_view::npos ? "/" : url.substr(path_start);
    target = std::string(origin) + std::string(path.substr(0, path.rfind('/') + 1)) + std::string(location);
  }
  // Only a location with its own scheme can be http here, since the other forms take over the
  // scheme of the request.
  if (secure && StartsWith(target, kHttp)) return "";
  return target;
}

bool IsFileUrl(std::string_view url) { return StartsWith(url, kFile) || StartsWith(url, "\\\\"); }

bool IsHttpsUrl(std::string_view url) { return StartsWith(url, kHttps); }

std::string FileURLToPath(std::string_view url) {
  if (StartsWith(url, kFile)) url.remove_prefix(kFile.size());
  std::string path;
  if (url.size() >= 3 && url[2] == ':') {
    path = std::string(url.substr(1));
  } else if (url.size() > 2 && url[0] != '/' && !StartsWith(url, "\\\\") && url[1] != ':') {
    path = "\\\\" + std::string(url);
  } else {
    path = std::string(url);
  }
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string PackageURL(std::string_view base, std::string_view file_name) {
  std::string url(base);
  if (!url.empty() && url.back() != '/') url += '/';
  url += file_name;
  return url;
}

std::string DirectURL(std::string_view base, std::string_view name) {
  for (const std::string_view scheme : {kHttp, kFile, kHttps}) {
    if (name.find(scheme) != std::string_view::npos) return std::string(name);
  }
  return std::string(base) + std::string(name);
}

bool IsPackageFile(std::string_view name) {
  // Also keeps the subtraction below from wrapping for a name shorter than the extension.
  if (name.size() <= kPackageExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kPackageExtension.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    // Only the name is lowered, so kPackageExtension itself has to stay in lower case.
    const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    if (c != kPackageExtension[i]) return false;
  }
  return true;
}

std::string PackageTargetPath(std::string_view temp_folder, std::string_view package_file_name) {
  if (!IsPlainFileName(package_file_name)) return {};
  return WithBackslash(temp_folder) + std::string(kPackageSubfolder) + "\\" + std::string(package_file_name);
}

std::string DirectTargetPath(std::string_view temp_folder, std::string_view app_dir, std::string_view url) {
  const std::string_view name = LastSegment(url);
  if (IsPackageFile(name)) return PackageTargetPath(temp_folder, name);
  if (!IsPlainFileName(name)) return {};
  return WithBackslash(app_dir) + std::string(name);
}

}  // namespace wexlor
