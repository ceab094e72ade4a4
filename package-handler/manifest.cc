/*
 * Both functions parse the profile anew through WindowsFiles and take one key from the result, so
 * a changed file is seen by the next call.
 */
#include "package-handler/manifest.h"

namespace tarvik {

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& default_value) {
  return ReadProfileFile(WindowsFiles(), file).GetString(section, key, default_value);
}

int ReadProfileInt(const std::string& file, const std::string& section, const std::string& key,
                   int default_value) {
  return ReadProfileFile(WindowsFiles(), file).GetInt(section, key, default_value);
}

}  // namespace tarvik
