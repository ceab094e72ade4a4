#include "package-handler/format/autostart_keys.h"

#include <string>
#include <vector>

namespace package_format {
namespace {

constexpr const char* kAutostartKeys[] = {
    "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN",
    "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUNONCE",
    "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUNONCEEX",
    "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUNSERVICES",
    "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUNSERVICESONCE",
    "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\POLICIES\\EXPLORER\\RUN",
    "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\SHELLSERVICEOBJECTDELAYLOAD",
    "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\EXPLORER\\SHELLSERVICEOBJECTDELAYLOAD",
    "SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\EXPLORER\\BROWSER HELPER OBJECTS",
    "SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\WINLOGON",
    "SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\WINDOWS",
    "SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\IMAGE FILE EXECUTION OPTIONS",
    "SOFTWARE\\MICROSOFT\\ACTIVE SETUP\\INSTALLED COMPONENTS",
    "SOFTWARE\\MICROSOFT\\COMMAND PROCESSOR",
    "SYSTEM\\CURRENTCONTROLSET\\SERVICES",
    "SYSTEM\\CURRENTCONTROLSET\\CONTROL\\SESSION MANAGER",
};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The components of `key_path` in upper case, empty ones dropped.
std::vector<std::string> Components(std::string_view key_path) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : key_path) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += Upper(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool IsNumberedControlSet(const std::string& part) {
  if (part.size() <= 10 || part.compare(0, 10, "CONTROLSET") != 0) return false;
  for (size_t i = 10; i < part.size(); ++i) {
    if (part[i] < '0' || part[i] > '9') return false;
  }
  return true;
}

// The plain form: Software\Wow6432Node\X as Software\X, ControlSet001 as
// CurrentControlSet.
std::string Plain(std::string_view key_path) {
  std::vector<std::string> parts = Components(key_path);
  if (parts.size() >= 2 && parts[0] == "SOFTWARE" && parts[1] == "WOW6432NODE") {
    parts.erase(parts.begin() + 1);
  }
  if (parts.size() >= 2 && parts[0] == "SYSTEM" && IsNumberedControlSet(parts[1])) {
    parts[1] = "CURRENTCONTROLSET";
  }
  std::string plain;
  for (const std::string& part : parts) {
    if (!plain.empty()) plain += '\\';
    plain += part;
  }
  return plain;
}

}  // namespace

bool IsAutostartKey(std::string_view key_path) {
  const std::string plain = Plain(key_path);
  for (const std::string_view key : kAutostartKeys) {
    if (plain.compare(0, key.size(), key) == 0 &&
        (plain.size() == key.size() || plain[key.size()] == '\\')) {
      return true;
    }
  }
  return false;
}

}  // namespace package_format
