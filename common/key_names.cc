/*
 * Checks byte by byte that a name stays a single registry key below its parent.
 */
#include "common/key_names.h"

namespace common {

bool IsSingleKeyName(std::string_view name, bool empty_allowed) {
  if (name.empty()) return empty_allowed;
  if (name == "." || name == "..") return false;
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up would otherwise be negative and fail as control
    // characters.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

bool IsKeyNameOrEmpty(const std::string& name) { return IsSingleKeyName(name, true); }

}  // namespace common
