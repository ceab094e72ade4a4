#include "commands/command_line.h"

namespace wexlor {
namespace {

constexpr char kQuiet[] = "-QUIET ";
constexpr char kRootMarker[] = "-HKEYROOT";
constexpr char kProductMarker[] = "-PRODUCT";

// The text from one character after `marker` to the next blank, or to the
// end with `to_end`; "" when the marker is missing.
std::string FieldAfter(const std::string& line, const std::string& marker, bool to_end) {
  const size_t at = line.find(marker);
  if (at == std::string::npos) return "";
  const size_t begin = at + marker.size() + 1;
  if (begin >= line.size()) return "";
  if (to_end) return line.substr(begin);
  return line.substr(begin, line.find(' ', begin) - begin);
}

}  // namespace

UninstallCommandLine ParseUninstallCommandLine(const std::string& line) {
  UninstallCommandLine parsed;
  std::string rest = line;
  if (rest.compare(0, sizeof(kQuiet) - 1, kQuiet) == 0) {
    parsed.quiet = true;
    rest.erase(0, sizeof(kQuiet) - 1);
  }
  if (rest.find(kRootMarker) == std::string::npos) {
    parsed.product = rest;
    return parsed;
  }
  parsed.machine_wide = FieldAfter(rest, kRootMarker, false) == "HKLM";
  parsed.product = FieldAfter(rest, kProductMarker, true);
  return parsed;
}

}  // namespace wexlor
