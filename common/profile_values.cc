#include "common/profile_values.h"

#include <windows.h>

#include <vector>

namespace common {

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& default_value,
                              size_t buffer_size) {
  if (section.size() >= kMaxProfileSectionName) return default_value.substr(0, buffer_size - 1);
  std::vector<char> buffer(buffer_size, '\0');
  const DWORD length = ::GetPrivateProfileStringA(section.c_str(), key.c_str(),
                                                  default_value.c_str(), buffer.data(),
                                                  static_cast<DWORD>(buffer.size()), file.c_str());
  return std::string(buffer.data(), length);
}

int ReadProfileInt(const std::string& file, const std::string& section, const std::string& key,
                   int default_value) {
  if (section.size() >= kMaxProfileSectionName) return default_value;
  return static_cast<int>(
      ::GetPrivateProfileIntA(section.c_str(), key.c_str(), default_value, file.c_str()));
}

}  // namespace common
