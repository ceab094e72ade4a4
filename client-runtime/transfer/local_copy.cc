#include "client-runtime/transfer/local_copy.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "client-runtime/transfer/url_rules.h"

namespace wexlor {
namespace {

// A path as the shell's file operation takes it: in a zero-filled buffer of
// MAX_PATH bytes, ended by two zero bytes.
bool ToFileOperationList(const std::string& path, char (&list)[MAX_PATH]) {
  std::memset(list, 0, sizeof list);
  if (path.empty() || path.size() + 2 > sizeof list || path.find_first_of("*?") != std::string::npos) return false;
  std::memcpy(list, path.data(), path.size());
  return true;
}

}  // namespace

bool CopyLocalFile(const std::string& url, const std::string& target_path) {
  char source[MAX_PATH];
  char target[MAX_PATH];
  if (!ToFileOperationList(FileURLToPath(url), source) || !ToFileOperationList(target_path, target)) return false;
  SHFILEOPSTRUCTA operation{};
  operation.wFunc = FO_COPY;
  operation.pFrom = source;
  operation.pTo = target;
  operation.fFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
  return ::SHFileOperationA(&operation) == 0 && !operation.fAnyOperationsAborted;
}

}  // namespace wexlor
