#include "assembly/assembly_database.h"

#include <mbstring.h>
#include <objbase.h>

#include <set>

#include "common/install_records.h"
#include "common/path_variables.h"
#include "common/profile_section_enum.h"
#include "common/profile_values.h"
#include "common/registry_paths.h"
#include "common/version.h"
#include "framework/bstr.h"
#include "framework/strings.h"
#include "trace/install_log.h"

namespace wexlor {
namespace {

bool SameName(const std::string& a, const std::string& b) {
  return _mbsicmp(reinterpret_cast<const unsigned char*>(a.c_str()),
                  reinterpret_cast<const unsigned char*>(b.c_str())) == 0;
}

struct NameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return _mbsicmp(reinterpret_cast<const unsigned char*>(a.c_str()),
                    reinterpret_cast<const unsigned char*>(b.c_str())) < 0;
  }
};

bool ParsesAsClsid(const std::string& text) {
  if (text.empty()) return false;
  std::wstring wide = fw::Widen(text);
  CLSID clsid;
  return SUCCEEDED(::CLSIDFromString(&wide[0], &clsid));
}

bool StartsWithBrace(const std::string& text) { return !text.empty() && text[0] == '{'; }

bool ReadInstalledVersion(HKEY root, const std::string& key_path, std::string* version) {
  char buffer[kInstalledVersionSize] = {};
  if (common::GetRegistryString(root, key_path, "Version", buffer, sizeof(buffer)) != S_OK) {
    return false;
  }
  *version = buffer;
  return true;
}

}  // namespace

void CAssemblyDatabase::SetAssemblyFile(const std::string& path) {
  assembly_file_ = path;
  loaded_ = false;
}

void CAssemblyDatabase::LoadEntries() {
  loaded_ = true;
  entries_.clear();
  common::CProfileSectionEnum sections(assembly_file_);
  for (std::string name = sections.GetNextSectionName(); !name.empty();
       name = sections.GetNextSectionName()) {
    CAssemblyEntry entry;
    const std::string clsid = common::ReadProfileString(assembly_file_, name, kKeyClsid);
    if (ParsesAsClsid(clsid)) entry.clsid_text = clsid;
    entry.section_name = std::move(name);
    entries_.push_back(std::move(entry));
  }
}

const CAssemblyDatabase::CAssemblyEntry* CAssemblyDatabase::Match(const std::string& object) {
  if (!loaded_ || entries_.empty()) LoadEntries();
  for (const CAssemblyEntry& entry : entries_) {
    if ((!entry.clsid_text.empty() && SameName(entry.clsid_text, object)) ||
        SameName(entry.section_name, object)) {
      return &entry;
    }
  }
  return nullptr;
}

bool CAssemblyDatabase::FindPackage(const std::string& object, std::string* package) {
  const CAssemblyEntry* entry = Match(object);
  if (!entry) return false;
  *package = common::ReadProfileString(assembly_file_, entry->section_name, kKeyPackage);
  return true;
}

bool CAssemblyDatabase::FindSection(const std::string& object, std::string* section) {
  const CAssemblyEntry* entry = Match(object);
  if (!entry) return false;
  *section = entry->section_name;
  return true;
}

bool CAssemblyDatabase::FindCLSID(const std::string& name, std::string* clsid_text) {
  if (!loaded_ || entries_.empty()) LoadEntries();
  for (const CAssemblyEntry& entry : entries_) {
    if (SameName(entry.section_name, name)) {
      *clsid_text = entry.clsid_text;
      return true;
    }
  }
  return false;
}

bool CAssemblyDatabase::IsRecordSufficient(const std::string& object, const std::string& section,
                                           const char* required_version, bool exact_match) {
  std::string required = required_version ? required_version : "";
  if (required.empty() && !section.empty()) {
    required = common::ReadProfileString(assembly_file_, section, kKeyComponentVersion);
  }
  if (required.empty()) {
    required =
        common::ReadProfileString(assembly_file_, kAssemblyVersionSection, kKeyComponentVersion);
  }

  std::string object_key = object;
  std::string clsid_text;
  if (!StartsWithBrace(object) && FindCLSID(object, &clsid_text) && !clsid_text.empty()) {
    object_key = clsid_text;
  }
  if (!StartsWithBrace(object_key)) {
    common::PathVariableContext context;
    context.LanguageCode = language_code_;
    common::ExpandPathVariables(context, &object_key);
  }

  const std::string key_path = common::ComponentsKeyPath(product_key_) + "\\" + object_key;
  WriteTraceLine(trace_file_, "\tCAssemblyDatabase::DoesObjectExistLocally checkingfor %s \r\n",
                 key_path.c_str());
  std::string installed;
  if (!ReadInstalledVersion(HKEY_CURRENT_USER, key_path, &installed) &&
      !ReadInstalledVersion(HKEY_LOCAL_MACHINE, key_path, &installed)) {
    return false;
  }
  const int order =
      common::CompareVersions(installed, required, common::EmptyVersionRule::kAsZero);
  return exact_match ? order == 0 : order >= 0;
}

bool CAssemblyDatabase::DoesObjectExistLocally(const std::string& object,
                                               const char* required_version, bool exact_match,
                                               bool check_dependencies) {
  // Depth first without recursion, so a long chain cannot exhaust the stack.
  struct Step {
    std::string object;
    std::string section;  // empty when the assembly does not describe it
    const char* required_version;
    long next_dependency;
  };
  std::set<std::string, NameLess> met;  // sections (or names) already on the walk
  std::vector<Step> walk;
  auto push = [&](const std::string& name, const char* version) {
    Step step{name, std::string(), version, 1};
    FindSection(name, &step.section);
    if (!met.insert(step.section.empty() ? name : step.section).second) return;
    walk.push_back(std::move(step));
  };
  push(object, required_version);
  while (!walk.empty()) {
    Step& step = walk.back();
    if (check_dependencies && !step.section.empty() && step.next_dependency > 0) {
      const std::string dependency = common::ReadProfileString(
          assembly_file_, step.section, fw::FormatText(kKeyDependsOnFormat, step.next_dependency));
      if (!dependency.empty()) {
        ++step.next_dependency;
        push(dependency, nullptr);
        continue;
      }
      step.next_dependency = 0;  // the list has ended
    }
    if (!IsRecordSufficient(step.object, step.section, step.required_version, exact_match)) {
      return false;
    }
    walk.pop_back();
  }
  return true;
}

HRESULT CanObjectCoExist(const std::string& assembly_path, const std::string& object,
                         bool* can_exist) {
  const int default_data =
      common::ReadProfileInt(assembly_path, kAssemblyInstallSection, kKeyData, 0);
  CAssemblyDatabase database;
  database.SetAssemblyFile(assembly_path);
  std::string section;
  if (!database.FindSection(object, &section)) return E_INVALIDARG;
  *can_exist = common::ReadProfileInt(assembly_path, section, kKeyData, default_data) != 0;
  return S_OK;
}

}  // namespace wexlor
