// The section names of a private-profile file, one at a time, in file order.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace common {

// Most characters of section names read from one file; later sections are
// not seen, nor is a name the limit cuts.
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
  bool read_ = false;
  std::string names_;    // NUL-separated, as the platform returned them
  size_t position_ = 0;  // of the next name
};

}  // namespace common
