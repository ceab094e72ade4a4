#include "common/profile_section_enum.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace common {

void CProfileSectionEnum::ReadNames() {
  std::vector<char> buffer(kSectionNamesBufferSize, '\0');
  DWORD returned =
      ::GetPrivateProfileSectionNamesA(buffer.data(), kSectionNamesBufferSize, file_path_.c_str());
  if (returned == 1 && ::GetFileAttributesA(file_path_.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // The file is being rewritten right now: read it once more.
    ::Sleep(0);
    returned = ::GetPrivateProfileSectionNamesA(buffer.data(), kSectionNamesBufferSize,
                                                file_path_.c_str());
  }
  names_.assign(buffer.data(), returned);
  if (returned == kSectionNamesBufferSize - 2) {
    // The platform cut the last name to fit the buffer: it names no section.
    const size_t end_of_whole_names = names_.rfind('\0');
    names_.resize(end_of_whole_names == std::string::npos ? 0 : end_of_whole_names + 1);
  }
  read_ = true;
}

std::string CProfileSectionEnum::GetNextSectionName() {
  if (!read_) ReadNames();
  if (position_ >= names_.size()) return std::string();
  size_t end = names_.find('\0', position_);
  if (end == std::string::npos) end = names_.size();
  std::string name = names_.substr(position_, end - position_);
  position_ = end + 1;
  return name;
}

}  // namespace common
