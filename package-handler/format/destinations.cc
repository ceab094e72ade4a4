/*
 * Judges expanded folders, file names and full paths purely as text, without asking the file
 * system. The folder check strips the drive or the two leading separators and leaves the remaining
 * components to IsSafeEntryName, while the file check splits at the last separator and combines
 * the folder and name checks. Joining and the containment test validate nothing themselves, so
 * they belong after those checks.
 */
#include "package-handler/format/destinations.h"

#include <cstddef>

#include "package-handler/format/entry_names.h"

namespace package_format {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Folds ASCII only: bytes above 127 must match exactly, and the result does not depend on the
// locale.
char Folded(char c) {
  if (c == '/') return '\\';
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsPlaceholderChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// `$NAME$` of the path-variable shape, or `%NAME%` of an environment
// variable, left in the text because nothing expanded it.
bool HasUnexpandedVariable(std::string_view text) {
  for (size_t at = 0; at < text.size(); ++at) {
    const char open = text[at];
    if (open != '$' && open != '%') continue;
    // An unmatched sign is passed over and the scan resumes right after it: in "50%$A$" the `%`
    // finds no partner, yet `$A$` is still found. An empty pair such as "%%" does not count.
    size_t end = at + 1;
    while (end < text.size() && text[end] != open &&
           (open == '$' ? IsPlaceholderChar(text[end]) : !IsSeparator(text[end]))) {
      ++end;
    }
    if (end < text.size() && text[end] == open && end > at + 1) return true;
  }
  return false;
}

}  // namespace

bool IsSafeDestinationFolder(std::string_view folder) {
  if (HasUnexpandedVariable(folder)) return false;
  if (folder.size() >= 2 && IsLetter(folder[0]) && folder[1] == ':') {
    // "C:" and "C:name" are relative to the drive's current folder.
    if (folder.size() == 2 || !IsSeparator(folder[2])) return false;
    if (folder.size() == 3) return true;  // the drive's root
    // Only one is dropped, so "C:\a\\" still fails on its empty last component.
    if (IsSeparator(folder.back())) folder.remove_suffix(1);
    return IsSafeEntryName(folder.substr(3));
  }
  if (!folder.empty() && IsSeparator(folder.back())) folder.remove_suffix(1);
  if (folder.size() > 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
    // "\\server\share..."; "\\?\" and "\\.\" fail as component names.
    const std::string_view share = folder.substr(2);
    // A server alone is not enough: "\\server" has no separator left here and is refused.
    const size_t server_end = share.find_first_of("\\/");
    return server_end != std::string_view::npos && server_end + 1 < share.size() &&
           IsSafeEntryName(share);
  }
  return false;
}

bool IsPlainFileName(std::string_view name) {
  return name.find_first_of("\\/") == std::string_view::npos && !HasUnexpandedVariable(name) &&
         IsSafeEntryName(name);
}

bool IsSafeDestinationFile(std::string_view path) {
  const size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos) return false;
  // The folder keeps its separator when it is a drive's root.
  const std::string_view folder = path.substr(0, cut == 2 && path[1] == ':' ? 3 : cut);
  return IsSafeDestinationFolder(folder) && IsPlainFileName(path.substr(cut + 1));
}

std::string JoinDestination(std::string_view folder, std::string_view relative) {
  std::string path(folder);
  // An empty folder also gets the backslash, so "" and "a" give "\a".
  if (path.empty() || !IsSeparator(path.back())) path += '\\';
  path.append(relative);
  return path;
}

bool IsAtOrBelow(std::string_view path, std::string_view folder) {
  while (!folder.empty() && IsSeparator(folder.back())) folder.remove_suffix(1);
  if (folder.empty() || path.size() < folder.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    if (Folded(path[i]) != Folded(folder[i])) return false;
  }
  // The match must end at a component boundary: "C:\app" is not above "C:\apple", because the
  // character after the match is `l`.
  return path.size() == folder.size() || IsSeparator(path[folder.size()]);
}

}  // namespace package_format
