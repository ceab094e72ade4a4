/*
 * Splits the command lines of the uninstall and launch commands into fields and holds a few small
 * text helpers for paths and addresses. Both parsers cut their fields with FieldAfter, which
 * searches the whole line for a marker on each call, so no field depends on another having been
 * found.
 */
#include "client-runtime/commands/command_line.h"

namespace wexlor {
namespace {

constexpr char kQuiet[] = "-QUIET ";
constexpr char kRootMarker[] = "-HKEYROOT";
constexpr char kProductMarker[] = "-PRODUCT";
constexpr char kSessionMarker[] = "-DSID ";
constexpr char kProductKeyMarker[] = "-PK ";
constexpr char kTargetMarker[] = "-TARGET ";
constexpr char kParametersMarker[] = "-PARAM ";
constexpr char kSectionPlaceholder[] = "#UNINSTALLSECTION#";

// The text from `skip` characters after `marker` up to the first `end` after
// it (to the end of the line when `end` is empty or missing); "" when the
// marker is missing.
std::string FieldAfter(const std::string& line, const std::string& marker, size_t skip,
                       const std::string& end) {
  const size_t at = line.find(marker);
  if (at == std::string::npos) return "";
  // In "-HKEYROOT HKLM -PRODUCT X" the marker has 9 characters and `skip` is 1, so the field
  // begins at 10 and stops at the blank at 14, giving "HKLM".
  const size_t begin = at + marker.size() + skip;
  if (begin >= line.size()) return "";
  const size_t stop = end.empty() ? std::string::npos : line.find(end, begin);
  return line.substr(begin, stop == std::string::npos ? std::string::npos : stop - begin);
}

}  // namespace

UninstallCommandLine ParseUninstallCommandLine(const std::string& line) {
  UninstallCommandLine parsed;
  std::string rest = line;
  // Recognised only at the very start, and removed so that a bare product key after it is not
  // taken together with the switch.
  if (rest.compare(0, sizeof(kQuiet) - 1, kQuiet) == 0) {
    parsed.quiet = true;
    rest.erase(0, sizeof(kQuiet) - 1);
  }
  if (rest.find(kRootMarker) == std::string::npos) {
    parsed.product = rest;
    return parsed;
  }
  parsed.machine_wide = FieldAfter(rest, kRootMarker, 1, " ") == "HKLM";
  parsed.product = FieldAfter(rest, kProductMarker, 1, "");
  return parsed;
}

LaunchShortcutCommandLine ParseLaunchShortcutCommandLine(const std::string& line) {
  // The blank before the next marker belongs to the end text, so it does not stay on the field,
  // while blanks inside a product key or target are kept.
  const std::string before_target = std::string(" ") + kTargetMarker;
  const std::string before_parameters = std::string(" ") + kParametersMarker;
  LaunchShortcutCommandLine parsed;
  parsed.session_id = FieldAfter(line, kSessionMarker, 0, " ");
  parsed.product_key = FieldAfter(line, kProductKeyMarker, 0, before_target);
  parsed.target = FieldAfter(line, kTargetMarker, 0, before_parameters);
  parsed.parameters = FieldAfter(line, kParametersMarker, 0, "");
  return parsed;
}

std::string WithUninstallSection(const std::string& line, const std::string& section) {
  std::string command = line;
  constexpr size_t kLength = sizeof(kSectionPlaceholder) - 1;
  // The search resumes behind the inserted text, so a section that itself contains the placeholder
  // cannot make the loop endless.
  for (size_t at = command.find(kSectionPlaceholder); at != std::string::npos;
       at = command.find(kSectionPlaceholder, at + section.size())) {
    command.replace(at, kLength, section);
  }
  return command;
}

std::string CompanyPathOf(const std::string& user_dir) {
  std::string path = user_dir;
  // "C:\a\b\c" becomes "C:\a", and so does "C:\a\b\". Text without a backslash is left as it is.
  for (int cut = 0; cut < 2; ++cut) {
    const size_t backslash = path.rfind('\\');
    if (backslash != std::string::npos) path.erase(backslash);
  }
  return path;
}

bool IsWebAddress(const std::string& url) {
  return url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0;
}

std::string DocumentExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(dot);
}

}  // namespace wexlor
