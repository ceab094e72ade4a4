// Shared pieces of the installing tests: packages built with the format
// writer, a sink that records what it is told, and a product of its own.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/install_records.h"
#include "package-handler/format/package_file.h"
#include "framework/com_object.h"
#include "framework/module.h"
#include "framework/reg_key.h"
#include "tarvik.h"
#include "testing/test_support.h"

namespace unpack_test {

struct TestEntry {
  std::string name;
  std::string content;
  uint32_t flags = 0;
  uint32_t version_ms = 0;
  uint32_t version_ls = 0;
  uint64_t last_write = 0x01D0000000000000ull;
};

// The bytes of a version 2 package.
inline std::string PackageBytes(const std::string& manifest, const std::vector<TestEntry>& entries) {
  std::vector<uint64_t> sizes;
  for (const TestEntry& e : entries) sizes.push_back(e.content.size());
  std::vector<uint8_t> out(package_format::PackageSizeBound(manifest.size(), sizes));
  package_format::PackageWriter writer(out.data(), out.size());
  EXPECT_EQ(writer.Begin(manifest, entries.size()), package_format::PackageStatus::kOk);
  for (const TestEntry& e : entries) {
    package_format::PackageEntry entry;
    entry.Name = e.name;
    entry.Flags = e.flags;
    entry.FileVersionMS = e.version_ms;
    entry.FileVersionLS = e.version_ls;
    entry.CreationTime = e.last_write;
    entry.LastWriteTime = e.last_write;
    entry.LastAccessTime = e.last_write;
    const auto* data = reinterpret_cast<const uint8_t*>(e.content.data());
    EXPECT_EQ(writer.AddEntry(entry, {data, e.content.size()}), package_format::PackageStatus::kOk);
  }
  return std::string(reinterpret_cast<const char*>(out.data()), writer.size());
}

// Records every call; status codes and texts in order.
class RecordingSink : public fw::ComObject<RecordingSink, IKELDEvents> {
 public:
  struct Report {
    std::string message;
    long position;
    long total;
  };
  HRESULT STDMETHODCALLTYPE Progress(ENUM_KELD_PROGRESS_TYPES type, BSTR message, LONG position,
                                     LONG total) override {
    EXPECT_EQ(type, KELD_PROGRESS_UNPACKAGE);
    std::string text;
    for (UINT i = 0; message && i < ::SysStringLen(message); ++i) text += static_cast<char>(message[i]);
    reports.push_back({text, position, total});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanContinue(VARIANT_BOOL* value) override {
    *value = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Finished() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_StatusCode(LONG* value) override {
    *value = codes.empty() ? 0 : codes.back();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(LONG value) override {
    codes.push_back(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusText(BSTR value) override {
    std::string text;
    for (UINT i = 0; value && i < ::SysStringLen(value); ++i) text += static_cast<char>(value[i]);
    texts.push_back(text);
    return S_OK;
  }

  std::vector<Report> reports;
  std::vector<LONG> codes;
  std::vector<std::string> texts;
};

// The English language module as resource handle for the whole test run.
inline void UseEnglishLanguageModule() {
  static HMODULE module = [] {
    const std::string path = testing_support::ExecutableDir() + "\\Tarvik.eng.nls";
    HMODULE loaded = ::LoadLibraryA(path.c_str());
    if (loaded) fw::Module::SetResourceHandle(loaded);
    return loaded;
  }();
  ASSERT_NE(module, nullptr);
}

// A product key of the test's own, its records removed before and after.
class ScratchProduct {
 public:
  explicit ScratchProduct(const testing_support::ScratchKey& key)
      : name_("UnpackTest." + key.path().substr(key.path().rfind('\\') + 1)) {
    Clean();
  }
  ~ScratchProduct() { Clean(); }
  const std::string& name() const { return name_; }

 private:
  void Clean() const {
    fw::RegKey::DeleteTree(HKEY_CURRENT_USER, common::RecordRootPath(name_));
    fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, common::RecordRootPath(name_));
  }
  std::string name_;
};

inline bool ReadString(HKEY root, const std::string& key_path, const std::string& name,
                       std::string* value) {
  fw::RegKey key;
  return SUCCEEDED(key.Open(root, key_path)) && SUCCEEDED(key.ReadString(name, value));
}

// The value `name` of `key_path`, "<missing>" when it cannot be read.
inline std::string StringOrMissing(HKEY root, const std::string& key_path, const std::string& name) {
  std::string value;
  return ReadString(root, key_path, name, &value) ? value : "<missing>";
}

}  // namespace unpack_test
