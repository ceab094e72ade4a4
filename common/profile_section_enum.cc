#include "common/profile_section_enum.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace common {

void CProfileSectionEnum::ReadNames() {
  std::vector<char> buffer(kSectionNamesBufferSize, '\0');
  returned_ = static_cast<int>(
      ::GetPrivateProfileSectionNamesA(buffer.data(), kSectionNamesBufferSize, file_path_.c_str()));
  if (returned_ == 1 && ::GetFileAttributesA(file_path_.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // The file is being rewritten right now: read it once more.
    ::Sleep(0);
    returned_ = static_cast<int>(::GetPrivateProfileSectionNamesA(
        buffer.data(), kSectionNamesBufferSize, file_path_.c_str()));
  }
  names_.assign(buffer.data(), static_cast<size_t>(returned_));
}

std::string CProfileSectionEnum::GetNextSectionName() {
  if (returned_ == 0) ReadNames();
  const int start = position_ < 0 ? 0 : position_;
  if (start >= returned_) return std::string();
  size_t end = names_.find('\0', static_cast<size_t>(start));
  if (end == std::string::npos) end = names_.size();
  current_ = names_.substr(static_cast<size_t>(start), end - static_cast<size_t>(start));
  position_ = static_cast<int>(end) + 1;
  return current_;
}

}  // namespace common
