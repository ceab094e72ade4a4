// The section names of a private-profile file, one at a time, in file order.
#pragma once

#include <string>
#include <utility>

namespace common {

// Most characters of section names read from one file; later sections are
// not seen.
inline constexpr unsigned kSectionNamesBufferSize = 65000;

class CProfileSectionEnum {
 public:
  explicit CProfileSectionEnum(std::string file_path) : file_path_(std::move(file_path)) {}

  // The next section name, or "" when there are no more. The names are read
  // once, on the first call.
  std::string GetNextSectionName();

 private:
  void ReadNames();

  std::string file_path_;
  std::string names_;    // NUL-separated, as the platform returned them
  std::string current_;  // the name returned last
  int position_ = -1;    // of the next name; -1 before the first
  int returned_ = 0;     // characters the platform returned; 0 before the first read
};

}  // namespace common
