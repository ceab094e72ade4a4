// The PackageUtil COM class: lists a package's entries and manifest without
// installing anything, and registers or unregisters module files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "framework/com_object.h"
#include "package-handler/package_file_io.h"
#include "tarvik.h"

namespace tarvik {

// GetNextFile's answer after the last entry.
inline constexpr HRESULT kNoMoreEntries = static_cast<HRESULT>(0x800400FF);

class CPackageUtil : public fw::ComObject<CPackageUtil, IPackageUtil> {
 public:
  // IPackageUtil.
  HRESULT STDMETHODCALLTYPE SetPath(BSTR bstrPath) override;
  HRESULT STDMETHODCALLTYPE GetNextFile(BSTR* FileName, ULONG* Attributes, ULONG* VersionMS,
                                        ULONG* VersionLS, UINT_PTR* ModifiedTime,
                                        ULONG* Size) override;
  HRESULT STDMETHODCALLTYPE ResetEnum() override;
  HRESULT STDMETHODCALLTYPE GetDPA(BSTR* Contents) override;
  HRESULT STDMETHODCALLTYPE RegisterModule(BSTR Path, BSTR RegRoot) override;
  HRESULT STDMETHODCALLTYPE UnRegisterModule(BSTR Path, BSTR RegRoot) override;
  // The digest of the file at the stored path, read now; S_FALSE with an
  // empty text when it cannot be read.
  HRESULT STDMETHODCALLTYPE get_SHA256(BSTR* pVal) override;

  // The next entry: S_OK, kNoMoreEntries after the last one, S_FALSE when
  // the package cannot be opened.
  HRESULT NextEntry(package_format::PackageEntry* entry);
  // The manifest text: S_OK, or S_FALSE when the package cannot be opened.
  HRESULT Manifest(std::string* text);

 private:
  // Opens the package on first use. A missing file is created empty; a file
  // that is not a sound package lists no entries and no manifest.
  HRESULT EnsureOpen();

  std::string path_;
  bool open_ = false;
  PackageFileReader package_;
  bool readable_ = false;  // the open file is a sound package
  size_t next_ = 0;
};

// `time` (a UTC FILETIME value) as seconds since 1970-01-01 00:00 of local
// time, with the daylight-saving rule of that date; 0 before 1970.
uint64_t LocalUnixSeconds(uint64_t time);

}  // namespace tarvik
