// Reader of one local assembly file (.dga): which package carries an object,
// and whether the object and its dependencies are installed here.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wexlor {

// Sections and keys of an assembly file.
inline constexpr char kAssemblyVersionSection[] = "Version";
inline constexpr char kAssemblyInstallSection[] = "Install";
inline constexpr char kKeyAssemblyVersion[] = "AssemblyVersion";
inline constexpr char kKeyComponentVersion[] = "ComponentVersion";
inline constexpr char kKeyClsid[] = "CLSID";
inline constexpr char kKeyPackage[] = "Package";
// The pinned SHA-256 of the object's package, 64 hex digits.
inline constexpr char kKeySha256[] = "SHA256";
inline constexpr char kKeyData[] = "data";
inline constexpr char kKeyDependsOnFormat[] = "DependsOn%ld";

// Installed versions are read into buffers of this size.
inline constexpr DWORD kInstalledVersionSize = 260;

// Created per operation on one file and discarded afterwards; never shared
// between threads. A missing or unreadable file has no entries.
class CAssemblyDatabase {
 public:
  // Stores the path; entries are read again at the next lookup.
  void SetAssemblyFile(const std::string& path);
  // Product key of the installed-object records; may be empty.
  void SetProductKey(const std::string& product_key) { product_key_ = product_key; }
  // Language code that path variables in object names expand with.
  void SetLanguageCode(const std::string& language_code) { language_code_ = language_code; }
  // Where DoesObjectExistLocally traces each record it checks; not owned,
  // null for no trace.
  void SetTraceFile(HANDLE trace_file) { trace_file_ = trace_file; }

  // Reads one entry per section, in file order.
  void LoadEntries();

  // The entry whose class identifier text or else section name equals
  // `object` (without regard to case); on success `*package` is its Package
  // value, possibly empty.
  bool FindPackage(const std::string& object, std::string* package);
  // As FindPackage; on success `*section` is the entry's section name.
  bool FindSection(const std::string& object, std::string* section);
  // Matches section names only; on success `*clsid_text` is the entry's
  // class identifier as written, empty when it had none that parsed.
  bool FindCLSID(const std::string& name, std::string* clsid_text);

  // Whether `object` is recorded as installed in a sufficient version, and,
  // with `check_dependencies`, every object it depends on, depth first.
  // `required_version` null or empty takes the assembly's ComponentVersion.
  // With `exact_match` the versions must be equal, else the installed one at
  // least the required one. A dependency already met on this walk (a cycle,
  // or an object shared by two dependencies) is not checked again.
  bool DoesObjectExistLocally(const std::string& object, const char* required_version,
                              bool exact_match, bool check_dependencies);

 private:
  struct CAssemblyEntry {
    std::string clsid_text;  // as written, only when it parses as a class identifier
    std::string section_name;
  };

  // The entry matching `object`, loading the entries first when needed.
  const CAssemblyEntry* Match(const std::string& object);
  // Whether the record of one object (dependencies aside) is sufficient.
  bool IsRecordSufficient(const std::string& object, const std::string& section,
                          const char* required_version, bool exact_match);

  bool loaded_ = false;
  std::string assembly_file_;
  std::string product_key_;
  std::string language_code_;
  HANDLE trace_file_ = nullptr;
  std::vector<CAssemblyEntry> entries_;
};

// The data flag of `object` in the assembly `assembly_path`, defaulting to
// the Install section's. E_INVALIDARG, `*can_exist` untouched, when the
// assembly does not describe the object.
HRESULT CanObjectCoExist(const std::string& assembly_path, const std::string& object,
                         bool* can_exist);

}  // namespace wexlor
