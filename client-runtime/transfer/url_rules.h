// URL rules of the transfers: percent-encoding, HTTP URL parts, file URLs,
// package URLs and where downloads are placed. Portable: no Windows header.
#pragma once

#include <string>
#include <string_view>

namespace wexlor {

// Kept unencoded by every encoding call of the runtime, besides letters and digits.
inline constexpr std::string_view kUrlSafeFirst = "$-_.+!*'(),";
inline constexpr std::string_view kUrlSafeSecond = ":/.";
inline constexpr std::string_view kPackageExtension = ".dpf";
inline constexpr std::string_view kDownloadFolderName = "voxl";
inline constexpr std::string_view kPackageSubfolder = "install";
inline constexpr unsigned kDefaultHttpPort = 80;
// Port of an https:// URL that names none.
inline constexpr unsigned kDefaultHttpsPort = 443;

// Answers whether a byte counts as a letter or a digit (the ANSI code page's
// classification on Windows).
using LetterOrDigit = bool (*)(char c);
bool AsciiLetterOrDigit(char c);

// Every byte that is no letter or digit and in neither set becomes %XX
// (upper-case hex).
std::string UrlEncode(std::string_view text, std::string_view first_set, std::string_view second_set,
                      LetterOrDigit letter_or_digit);

// `url` with the part after its last "/" encoded with both safe sets; a URL
// without "/" or ending in "/" is returned unchanged.
std::string EncodeLastSegment(std::string_view url, LetterOrDigit letter_or_digit);

struct HttpUrlParts {
  std::string host;
  unsigned port = kDefaultHttpPort;  // 0 when the written port is no number or above 65535
  bool port_written = false;         // the host part holds a ":"
  std::string path;                  // from the first "/" on, query included; "/" when none
};
// Drops a leading "https://", then a leading "http://"; splits the rest.
HttpUrlParts SplitHTTPURL(std::string_view url);

// Where a reply to a request for `url` (http or https) redirects with
// `location`: a URL, a path from the root or a path relative to the
// request's folder, the fragment dropped. "" for a location that leaves
// http and https, goes from https to http, or holds a control character.
std::string RedirectTarget(std::string_view url, std::string_view location);

bool IsFileUrl(std::string_view url);  // "file://" or a path starting with two backslashes
bool IsHttpsUrl(std::string_view url);

// A "file://" URL or a "\\" path as a local or UNC path with backslashes.
std::string FileURLToPath(std::string_view url);

// `base` + "/" (unless empty or ending in "/") + `file_name`.
std::string PackageURL(std::string_view base, std::string_view file_name);

// A name given as a direct URL (it contains "/"): used as it stands when it
// names a scheme anywhere, otherwise `base` is put in front without a "/".
std::string DirectURL(std::string_view base, std::string_view name);

// True for names longer than ".dpf" that end in ".dpf" in any letter case.
bool IsPackageFile(std::string_view name);

// Where a download goes: packages into the install folder below the download
// folder `temp_folder`, other direct files into `app_dir`. "" when the file
// name is not a plain name (a separator, a colon, "." or ".."), so that no
// server or assembly can place a file elsewhere.
std::string PackageTargetPath(std::string_view temp_folder, std::string_view package_file_name);
std::string DirectTargetPath(std::string_view temp_folder, std::string_view app_dir, std::string_view url);

}  // namespace wexlor
