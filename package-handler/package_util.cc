/*
 * Lets a COM client walk a package's entries, read its manifest, hash the file and register
 * modules. The first call that needs the package opens it, and later calls share that open reader
 * and the cursor next_. The COM methods check their out pointers and convert strings around plain
 * helpers that do the work. S_FALSE from those helpers is passed on, so a caller can tell a file
 * that cannot be opened from the end of the list. Hashing goes by the stored path and needs no
 * open package.
 */
#include "package-handler/package_util.h"

#include <utility>

#include "common/registry_paths.h"
#include "common/sha256.h"
#include "framework/bstr.h"
#include "framework/hresult.h"
#include "package-handler/self_registration.h"

namespace tarvik {
namespace {

// 1970-01-01 counted in FILETIME units of 100 ns since 1601: 11644473600 seconds times 10000000.
constexpr uint64_t kUnixEpochAsFiletime = 116444736000000000ULL;
constexpr uint64_t kFiletimeUnitsPerSecond = 10000000ULL;

// Runs `action` on the module file `path` under the root named `root_name`;
// an unknown root does nothing. S_OK whatever `action` answers.
HRESULT ForModuleFile(bool (*action)(const std::string& path, HKEY root, common::LogFile* log,
                                     HRESULT* cause),
                      BSTR path,
                      BSTR root_name) {
  COM_METHOD_GUARD_BEGIN
  if (const HKEY root = common::RootFromName(fw::FromBstr(root_name))) {
    action(fw::FromBstr(path), root, nullptr, nullptr);
  }
  return S_OK;
  COM_METHOD_GUARD_END
}

}  // namespace

uint64_t LocalUnixSeconds(uint64_t time) {
  const FILETIME utc = ToFiletime(time);
  SYSTEMTIME utc_parts, local_parts;
  FILETIME local;
  // The detour through SYSTEMTIME applies the time zone rule of the date itself;
  // FileTimeToLocalFileTime would use the offset in force today. A value that cannot be converted
  // gives 0.
  if (!::FileTimeToSystemTime(&utc, &utc_parts) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc_parts, &local_parts) ||
      !::SystemTimeToFileTime(&local_parts, &local)) {
    return 0;
  }
  const uint64_t value = FromFiletime(local);
  // The comparison guards an unsigned subtraction that would wrap for earlier dates. Fractions are
  // dropped: 25000000 units past the epoch give 2.
  return value < kUnixEpochAsFiletime ? 0 : (value - kUnixEpochAsFiletime) / kFiletimeUnitsPerSecond;
}

HRESULT CPackageUtil::EnsureOpen() {
  if (open_) return S_OK;
  fw::UniqueHandle file(::CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return S_FALSE;
  // Set as soon as there is a handle, even if the content proves unsound: later calls then skip
  // the opening and go by readable_. When CreateFileA fails it stays false, so the next call tries
  // again.
  open_ = true;
  readable_ = package_.Open(std::move(file)) == package_format::PackageStatus::kOk;
  next_ = 0;
  return S_OK;
}

HRESULT CPackageUtil::NextEntry(package_format::PackageEntry* entry) {
  if (EnsureOpen() != S_OK) return S_FALSE;
  // An unsound package answers like an exhausted list. The cursor stays put here, so repeated
  // calls get the same answer until ResetEnum.
  if (!readable_ || next_ >= package_.reader().entry_count()) return kNoMoreEntries;
  *entry = package_.reader().entry(next_++);
  return S_OK;
}

HRESULT CPackageUtil::Manifest(std::string* text) {
  text->clear();
  if (EnsureOpen() != S_OK) return S_FALSE;
  if (readable_) text->assign(package_.reader().manifest());
  return S_OK;
}

HRESULT CPackageUtil::SetPath(BSTR bstrPath) { return fw::StoreBstr(bstrPath, &path_); }

HRESULT CPackageUtil::GetNextFile(BSTR* FileName, ULONG* Attributes, ULONG* VersionMS,
                                  ULONG* VersionLS, UINT_PTR* ModifiedTime, ULONG* Size) {
  COM_METHOD_GUARD_BEGIN
  if (!FileName || !Attributes || !VersionMS || !VersionLS || !ModifiedTime || !Size) {
    return E_POINTER;
  }
  *FileName = nullptr;
  *Attributes = *VersionMS = *VersionLS = *Size = 0;
  *ModifiedTime = 0;
  package_format::PackageEntry entry;
  const HRESULT hr = NextEntry(&entry);
  // Compared with S_OK rather than tested with FAILED, because S_FALSE is a success code and would
  // slip through with an unfilled entry. The outputs are already zeroed at this point.
  if (hr != S_OK) return hr;
  PROPAGATE_HR(fw::ReturnBstr(std::string(entry.Name), FileName));
  *Attributes = entry.Flags;
  *VersionMS = entry.FileVersionMS;
  *VersionLS = entry.FileVersionLS;
  *ModifiedTime = static_cast<UINT_PTR>(LocalUnixSeconds(entry.LastWriteTime));
  *Size = entry.FileSize;
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CPackageUtil::ResetEnum() {
  // Only the cursor moves; the package stays open and is not read again.
  next_ = 0;
  return S_OK;
}

HRESULT CPackageUtil::GetDPA(BSTR* Contents) {
  COM_METHOD_GUARD_BEGIN
  if (!Contents) return E_POINTER;
  std::string text;
  // Kept until the text is returned, so S_FALSE reaches the caller together with an empty string.
  const HRESULT hr = Manifest(&text);
  PROPAGATE_HR(fw::ReturnBstr(text, Contents));
  return hr;
  COM_METHOD_GUARD_END
}

HRESULT CPackageUtil::RegisterModule(BSTR Path, BSTR RegRoot) {
  return ForModuleFile(RegisterModuleFile, Path, RegRoot);
}

HRESULT CPackageUtil::UnRegisterModule(BSTR Path, BSTR RegRoot) {
  return ForModuleFile(UnregisterModuleFile, Path, RegRoot);
}

HRESULT CPackageUtil::get_SHA256(BSTR* pVal) {
  COM_METHOD_GUARD_BEGIN
  if (!pVal) return E_POINTER;
  const std::string digest = common::FileSha256(path_);
  PROPAGATE_HR(fw::ReturnBstr(digest, pVal));
  // An empty digest is the sign that the file could not be hashed.
  return digest.empty() ? S_FALSE : S_OK;
  COM_METHOD_GUARD_END
}

}  // namespace tarvik
