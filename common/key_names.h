// Names that become one registry key: product keys, session identifiers and
// the class names of file-type records. Portable: no Windows header.
#pragma once

#include <string>
#include <string_view>

namespace common {

// True when `name` names exactly one key below its parent: no backslash, no
// slash, no control character, not "." or "..". An empty name passes only
// with `empty_allowed` (an empty product key names the toolkit key itself).
bool IsSingleKeyName(std::string_view name, bool empty_allowed);

// IsSingleKeyName with an empty name allowed: product keys and session
// identifiers, which may be empty.
bool IsKeyNameOrEmpty(const std::string& name);

}  // namespace common
