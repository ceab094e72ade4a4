/*
 * Finds and cancels pending deletions of a path, in a registry value on NT and in WININIT.INI on
 * 9x. The constructor caches the listed paths, and Cancel consults that cache first; only on a
 * match does it read the source again, edit it, write it back and reload the cache. NtList and
 * WininitList offer the same static operations, so the platform family alone picks between them,
 * and both leave the parsing to the pending_operations functions.
 */
#include "common/pending_deletion_list.h"

#include <windows.h>

#include <algorithm>

#include "common/file_paths.h"
#include "common/log_file.h"
#include "common/pending_operations.h"
#include "common/platform_family.h"
#include "framework/bstr.h"
#include "framework/reg_key.h"
#include "framework/unique_resource.h"

namespace common {
namespace {

constexpr char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

// The lengths are passed explicitly, so the views need no terminating NUL. TRUE makes the ordinal
// comparison ignore case.
bool SamePath(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring ShortPathOf(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  // Zero means failure, for instance when the path does not exist; MAX_PATH or more is the size a
  // larger buffer would need. Either way the caller gets an empty string, meaning no short form is
  // known.
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(buffer, length);
}

std::wstring WininitPath() {
  char buffer[MAX_PATH];
  const UINT length = ::GetWindowsDirectoryA(buffer, sizeof(buffer));
  if (length == 0 || length >= sizeof(buffer)) return std::wstring();
  return fw::Widen(std::string(buffer, length) + "\\WININIT.INI");
}

// On Windows wchar_t is a 16-bit unit like char16_t, so the units carry over unchanged. The result
// is a copy that outlives the viewed text.
std::wstring WideOf(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

// Each list gives the paths of its deletions and removes deletions in place.
class NtList {
 public:
  // `key` stays open for the caller, so Edit writes back through the handle it read with and has
  // to ask for KEY_SET_VALUE here.
  static bool Read(REGSAM access, fw::RegKey* key, std::u16string* data) {
    std::wstring wide;
    if (FAILED(key->Open(HKEY_LOCAL_MACHINE, kSessionManagerKey, access)) ||
        FAILED(key->ReadMultiString(kPendingValue, kMaxPendingListBytes, &wide))) {
      return false;
    }
    data->assign(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
    return true;
  }

  static std::vector<std::wstring> Paths() {
    fw::RegKey key;
    std::u16string data;
    std::vector<std::wstring> paths;
    if (!Read(KEY_QUERY_VALUE, &key, &data)) return paths;
    // The deletions are views into `data`, so each path is copied before `data` goes out of scope.
    for (const auto& deletion : FindPendingDeletions(data)) paths.push_back(WideOf(deletion.path));
    return paths;
  }

  // Removes the deletions that `ours` accepts and writes the list back when
  // there were any. Returns how many went.
  static size_t Edit(const std::function<bool(std::wstring_view)>& ours) {
    fw::RegKey key;
    std::u16string data;
    if (!Read(KEY_QUERY_VALUE | KEY_SET_VALUE, &key, &data)) return 0;
    const size_t removed = RemovePendingDeletions(
        &data, [&ours](std::u16string_view path) { return ours(WideOf(path)); });
    // A failed write counts as nothing removed, so Cancel neither logs nor reloads the cache.
    if (removed != 0 && FAILED(key.WriteMultiString(kPendingValue, WideOf(data)))) return 0;
    return removed;
  }
};

class WininitList {
 public:
  static bool Read(std::string* text) {
    const std::wstring path = WininitPath();
    if (path.empty()) return false;
    fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && ReadSmallFile(file.get(), kMaxPendingListBytes, text);
  }

  static std::vector<std::wstring> Paths() {
    std::string text;
    std::vector<std::wstring> paths;
    if (!Read(&text)) return paths;
    for (const auto& deletion : FindWininitDeletions(text)) {
      paths.push_back(fw::Widen(std::string(deletion.path)));
    }
    return paths;
  }

  static size_t Edit(const std::function<bool(std::wstring_view)>& ours) {
    std::string text;
    // Read closes its handle before it returns; the open below shares nothing and would fail while
    // that handle existed.
    if (!Read(&text)) return 0;
    const size_t removed = RemoveWininitDeletions(
        &text, [&ours](std::string_view path) { return ours(fw::Widen(std::string(path))); });
    // Leaving here keeps a file without a match untouched, since CREATE_ALWAYS below would empty
    // it.
    if (removed == 0) return 0;
    // Recreating truncates; a file that cannot be recreated stays as it was.
    fw::UniqueHandle file(::CreateFileW(WininitPath().c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                              nullptr)) {
      return 0;
    }
    return removed;
  }
};

}  // namespace

PendingDeletionList::PendingDeletionList(LogFile* log)
    : log_(log), paths_(IsWindows9x() ? WininitList::Paths() : NtList::Paths()) {}

// An empty path is never held, so a failed short-form lookup can be passed in directly.
bool PendingDeletionList::Holds(const std::wstring& path) const {
  return !path.empty() && std::any_of(paths_.begin(), paths_.end(), [&path](const std::wstring& p) {
           return SamePath(p, path);
         });
}

// A short form differs from its long form only in generated names, which
// hold a "~".
bool PendingDeletionList::MayHoldShortForm() const {
  return std::any_of(paths_.begin(), paths_.end(),
                     [](const std::wstring& p) { return p.find(L'~') != std::wstring::npos; });
}

// Compares the long form first and asks the file system for the short form only when some entry
// contains a "~". With C:\PROGRA~1\a.dll listed and C:\Program Files\a.dll given, the long form
// misses, the short form is looked up and matches, and the entry goes.
int PendingDeletionList::Cancel(const std::string& path) {
  if (paths_.empty() || path.empty()) return 0;
  const std::wstring long_form = fw::Widen(path);
  std::wstring short_form;
  if (!Holds(long_form)) {
    if (!MayHoldShortForm()) return 0;
    short_form = ShortPathOf(long_form);
    if (!Holds(short_form)) return 0;
  } else if (MayHoldShortForm()) {
    // The long form is already listed, but the same file may be listed by its short form as well;
    // both are then removed in one edit.
    short_form = ShortPathOf(long_form);
  }
  const auto ours = [&long_form, &short_form](std::wstring_view listed) {
    // The emptiness test matters because an entry can have an empty path, such as a bare "NUL="
    // line, which an unknown short form would otherwise match.
    return SamePath(listed, long_form) || (!short_form.empty() && SamePath(listed, short_form));
  };
  const bool nine_x = IsWindows9x();
  const size_t removed = nine_x ? WininitList::Edit(ours) : NtList::Edit(ours);
  for (size_t i = 0; i < removed; ++i) LogLine(log_, "          Found file. -- Will be removed.\r\n");
  // Reloading drops the cancelled paths from the cache and picks up entries added by others in the
  // meantime.
  if (removed != 0) paths_ = nine_x ? WininitList::Paths() : NtList::Paths();
  return static_cast<int>(removed);
}

}  // namespace common
