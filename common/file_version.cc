/*
 * Loads a file's version resource into a buffer and answers from that copy, as two numeric words
 * or as text. Both public functions go through one bounds-checked lookup and write their outputs
 * only after the last lookup has succeeded. The pointers a lookup yields point into the buffer, so
 * it must outlive them.
 */
#include "common/file_version.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace common {
namespace {

// The whole version resource of `path`; empty when there is none.
std::vector<char> ReadVersionResource(const std::string& path) {
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return {};
  std::vector<char> data(size);
  if (!::GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return {};
  return data;
}

// Looks up `block` in `data`; false unless it holds at least `min_size`
// bytes. `*size` is cut to what lies inside `data`.
bool QueryBlock(std::vector<char>& data, const char* block, UINT min_size, void** value,
                UINT* size) {
  *value = nullptr;
  *size = 0;
  if (!::VerQueryValueA(data.data(), block, value, size) || !*value) return false;
  const char* begin = data.data();
  const char* at = static_cast<const char*>(*value);
  if (at < begin || at >= begin + data.size()) return false;
  const size_t inside = static_cast<size_t>(begin + data.size() - at);
  // With 100 bytes loaded and a block at offset 90 that claims 20, the size becomes 10.
  if (*size > inside) *size = static_cast<UINT>(inside);
  return *size >= min_size;
}

}  // namespace

bool GetFileFixedVersion(const std::string& path, DWORD* ms, DWORD* ls) {
  if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  std::vector<char> data = ReadVersionResource(path);
  if (data.empty()) return false;
  void* value = nullptr;
  UINT size = 0;
  if (!QueryBlock(data, "\\", sizeof(VS_FIXEDFILEINFO), &value, &size)) return false;
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
  *ms = info->dwFileVersionMS;
  *ls = info->dwFileVersionLS;
  return true;
}

bool GetFileVersionString(const std::string& path, std::string* text) {
  std::vector<char> data = ReadVersionResource(path);
  if (data.empty()) return false;
  void* value = nullptr;
  UINT size = 0;
  // Two words are the first language and code page pair; later pairs are ignored.
  if (!QueryBlock(data, "\\VarFileInfo\\Translation", 2 * sizeof(WORD), &value, &size)) {
    return false;
  }
  const WORD* translation = static_cast<const WORD*>(value);
  char block[64];
  // The words 0x0409 and 0x04b0 give "\StringFileInfo\040904b0\FileVersion", 36 characters, well
  // within the buffer.
  std::snprintf(block, sizeof(block), "\\StringFileInfo\\%4.4x%4.4x\\%s", translation[0],
                translation[1], "FileVersion");
  // The minimum of 0 accepts an empty version string, which then counts as success.
  if (!QueryBlock(data, block, 0, &value, &size)) return false;
  // The length counts characters, with or without the terminator.
  const char* version = static_cast<const char*>(value);
  text->assign(version, strnlen(version, size));
  return true;
}

}  // namespace common
