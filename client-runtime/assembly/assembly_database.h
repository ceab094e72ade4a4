// The model of one local assembly file (.dga), parsed once: which package
// carries an object, the one walk over an object and its dependencies, and
// whether they are installed here.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/private_profile.h"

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

// Most objects one walk enters; past it the walk stops with kTooManyObjects.
inline constexpr size_t kMaxWalkObjects = 10000;

// How a walk ended.
enum class WalkResult {
  kDone,
  kTooManyObjects,  // more than kMaxWalkObjects objects
  kCancelled,
};

// One package to install, from the object's section.
struct InstallStep {
  std::string section;
  std::string package;     // path variables expanded, without extension
  std::string sha256_pin;  // empty when not pinned
};

// Created per operation on one file and discarded afterwards; never shared
// between threads. A missing or unreadable file has no entries. The file is
// read and parsed once, at the first lookup (again while it has no entries).
class CAssemblyDatabase {
 public:
  // Stores the path; the file is read again at the next lookup.
  void SetAssemblyFile(const std::string& path);
  // Product key of the installed-object records; may be empty.
  void SetProductKey(const std::string& product_key) { product_key_ = product_key; }
  // Language code that path variables in object names expand with.
  void SetLanguageCode(const std::string& language_code) { language_code_ = language_code; }
  // Where DoesObjectExistLocally traces each record it checks; not owned,
  // null for no trace.
  void SetTraceFile(HANDLE trace_file) { trace_file_ = trace_file; }
  // Asked now and then during a walk; true ends it with kCancelled.
  void SetCancelCheck(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }

  // Reads and parses the file; one entry per listed section, in file order.
  void LoadEntries();

  // Value `key` of `section` as a number; `default_value` when missing.
  int ReadInt(const std::string& section, const std::string& key, int default_value);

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
  // with `check_dependencies`, every object it depends on, dependencies
  // first. `required_version` null or empty takes the assembly's
  // ComponentVersion. With `exact_match` the versions must be equal, else
  // the installed one at least the required one. False also when the walk
  // does not end (too many objects, cancelled).
  bool DoesObjectExistLocally(const std::string& object, const char* required_version,
                              bool exact_match, bool check_dependencies);

  // The packages that make `object` exist: dependencies first, in the order
  // of their DependsOn numbers, each object once, cycles cut. An object
  // without a Package is left out with its dependencies; one already
  // recorded in a sufficient version is left out alone.
  WalkResult InstallOrder(const std::string& object, bool exact_match,
                          std::vector<InstallStep>* steps);

 private:
  struct CAssemblyEntry {
    std::string clsid_text;  // as written, only when it parses as a class identifier
    std::string section_name;
  };
  // What the walk tells its visitor of one object.
  struct WalkNode {
    const std::string* object;  // as named
    const std::string* section;  // empty when the assembly does not describe it
    const char* required_version;
  };

  void EnsureLoaded();
  // The entry matching `object`, null when none does.
  const CAssemblyEntry* Match(const std::string& object);
  // The section of `name`: the matching entry's, else `name` when the file
  // holds such a section past the listed ones; "" when there is none.
  std::string SectionOf(const std::string& name);
  // Visits `object` and, with `with_dependencies`, what it depends on,
  // dependencies first, each once. `enter` may refuse a node's
  // dependencies; `visit` false ends the walk with kDone.
  WalkResult Walk(const std::string& object, const char* required_version, bool with_dependencies,
                  const std::function<bool(const WalkNode&)>& enter,
                  const std::function<bool(const WalkNode&)>& visit);
  // Whether the record of one object (dependencies aside) is sufficient.
  bool IsRecordSufficient(const std::string& object, const std::string& section,
                          const char* required_version, bool exact_match);

  bool loaded_ = false;
  std::string assembly_file_;
  std::string product_key_;
  std::string language_code_;
  HANDLE trace_file_ = nullptr;
  std::function<bool()> cancelled_;
  std::unique_ptr<common::PrivateProfile> profile_;
  std::vector<CAssemblyEntry> entries_;
  // Folded names to the first entry of each, for section names and class
  // identifier texts.
  std::unordered_map<std::string, size_t> by_section_;
  std::unordered_map<std::string, size_t> by_clsid_;
};

// The data flag of `object` in the assembly `assembly_path`, defaulting to
// the Install section's. E_INVALIDARG, `*can_exist` untouched, when the
// assembly does not describe the object.
HRESULT CanObjectCoExist(const std::string& assembly_path, const std::string& object,
                         bool* can_exist);

}  // namespace wexlor
