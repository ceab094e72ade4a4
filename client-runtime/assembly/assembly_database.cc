/*
 * Parses one assembly file into a list of entries with two case-folded indexes, and answers from
 * them which package or section an object belongs to. The profile, the entries and the indexes are
 * rebuilt together by a load, so a pointer into the entries lasts until the next one. A single
 * iterative walk calls back for each object after its dependencies; both the installed check and
 * the install order are built on it. Installed versions come from the registry, where the current
 * user's record is read before the machine's.
 */
#include "client-runtime/assembly/assembly_database.h"

#include <mbstring.h>
#include <objbase.h>

#include <unordered_set>
#include <utility>

#include "client-runtime/trace/install_log.h"
#include "common/file_paths.h"
#include "common/install_records.h"
#include "common/path_variables.h"
#include "common/registry_paths.h"
#include "common/version.h"
#include "framework/bstr.h"
#include "framework/strings.h"
#include "framework/unique_resource.h"

namespace wexlor {
namespace {

// Objects entered between two cancel checks.
constexpr size_t kCancelCheckInterval = 256;

bool SameName(const std::string& a, const std::string& b) {
  return _mbsicmp(reinterpret_cast<const unsigned char*>(a.c_str()),
                  reinterpret_cast<const unsigned char*>(b.c_str())) == 0;
}

// A name folded to lower case in the code page, as an index key.
std::string Folded(const std::string& name) {
  std::string folded = name;
  if (!folded.empty()) ::CharLowerBuffA(&folded[0], static_cast<DWORD>(folded.size()));
  return folded;
}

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

// The whole file; "" when it cannot be read.
std::string ReadWholeFile(const std::string& path) {
  fw::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string text;
  return file && common::ReadSmallFile(file.get(), MAXDWORD, &text) ? text : std::string();
}

}  // namespace

void CAssemblyDatabase::SetAssemblyFile(const std::string& path) {
  assembly_file_ = path;
  loaded_ = false;
}

void CAssemblyDatabase::LoadEntries() {
  loaded_ = true;
  entries_.clear();
  by_section_.clear();
  by_clsid_.clear();
  profile_ = std::make_unique<common::PrivateProfile>(ReadWholeFile(assembly_file_));
  for (const std::string& name : profile_->SectionNames()) {
    CAssemblyEntry entry;
    const std::string clsid = profile_->GetString(name, kKeyClsid);
    if (ParsesAsClsid(clsid)) {
      entry.clsid_text = clsid;
      // The entry is appended below, so the current size is the index it will have. emplace keeps
      // the first of equal keys: with [Abc] at 0 and [ABC] at 3, the key "abc" stays at 0.
      by_clsid_.emplace(Folded(clsid), entries_.size());
    }
    entry.section_name = name;
    by_section_.emplace(Folded(name), entries_.size());
    entries_.push_back(std::move(entry));
  }
}

void CAssemblyDatabase::EnsureLoaded() {
  // A file that gave no entries is read again at each lookup, so one that appears later is still
  // found.
  if (!loaded_ || entries_.empty()) LoadEntries();
}

int CAssemblyDatabase::ReadInt(const std::string& section, const std::string& key,
                               int default_value) {
  if (!profile_) LoadEntries();
  return profile_->GetInt(section, key, default_value);
}

const CAssemblyDatabase::CAssemblyEntry* CAssemblyDatabase::Match(const std::string& object) {
  EnsureLoaded();
  // The first entry whose class identifier text or section name matches.
  const std::string key = Folded(object);
  // The size stands for no match. With the identifier at entry 4 and the section name at entry 2,
  // entry 2 wins, as it comes first in the file.
  size_t best = entries_.size();
  const auto clsid = by_clsid_.find(key);
  if (clsid != by_clsid_.end()) best = clsid->second;
  const auto section = by_section_.find(key);
  if (section != by_section_.end() && section->second < best) best = section->second;
  if (best < entries_.size()) {
    const CAssemblyEntry& entry = entries_[best];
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
  *package = profile_->GetString(entry->section_name, kKeyPackage);
  return true;
}

bool CAssemblyDatabase::FindSection(const std::string& object, std::string* section) {
  const CAssemblyEntry* entry = Match(object);
  if (!entry) return false;
  *section = entry->section_name;
  return true;
}

bool CAssemblyDatabase::FindCLSID(const std::string& name, std::string* clsid_text) {
  EnsureLoaded();
  const auto found = by_section_.find(Folded(name));
  if (found == by_section_.end() || !SameName(entries_[found->second].section_name, name)) {
    return false;
  }
  *clsid_text = entries_[found->second].clsid_text;
  return true;
}

std::string CAssemblyDatabase::SectionOf(const std::string& name) {
  std::string section;
  if (FindSection(name, &section)) return section;
  // Sections past the listed ones are still read by name.
  return profile_->HasSection(name) ? name : std::string();
}

// Settles the required version, then the registry key, then compares. The version comes from the
// caller, else the object's section, else the [Version] section; the first that is not empty
// holds.
bool CAssemblyDatabase::IsRecordSufficient(const std::string& object, const std::string& section,
                                           const char* required_version, bool exact_match) {
  EnsureLoaded();
  std::string required = required_version ? required_version : "";
  if (required.empty() && !section.empty()) {
    required = profile_->GetString(section, kKeyComponentVersion);
  }
  if (required.empty()) {
    required = profile_->GetString(kAssemblyVersionSection, kKeyComponentVersion);
  }

  std::string object_key = object;
  std::string clsid_text;
  // Records are looked up under the identifier where the assembly gives one, so a name and its
  // identifier lead to the same key.
  if (!StartsWithBrace(object) && FindCLSID(object, &clsid_text) && !clsid_text.empty()) {
    object_key = clsid_text;
  }
  // Names may hold path variables; identifiers are used as they are. This comes after the lookup
  // above, which needs the name as the file writes it.
  if (!StartsWithBrace(object_key)) {
    common::PathVariableContext context;
    context.LanguageCode = language_code_;
    common::ExpandPathVariables(context, &object_key);
  }

  const std::string key_path = common::ComponentsKeyPath(product_key_) + "\\" + object_key;
  WriteTraceLine(trace_file_, "\tCAssemblyDatabase::DoesObjectExistLocally checkingfor %s \r\n",
                 key_path.c_str());
  std::string installed;
  // The user's record decides when there is one: with 1.0 there, 2.0 for the machine and 1.5
  // required, the result is false.
  if (!ReadInstalledVersion(HKEY_CURRENT_USER, key_path, &installed) &&
      !ReadInstalledVersion(HKEY_LOCAL_MACHINE, key_path, &installed)) {
    return false;
  }
  const int order =
      common::CompareVersions(installed, required, common::EmptyVersionRule::kAsZero);
  return exact_match ? order == 0 : order >= 0;
}

// Keeps its own stack of frames. The top frame enters its dependencies one per pass; when none is
// left it is visited and popped, which puts an object after what it needs. For A with DependsOn1=B
// and DependsOn2=C the visits are B, C, A.
WalkResult CAssemblyDatabase::Walk(const std::string& object, const char* required_version,
                                   bool with_dependencies,
                                   const std::function<bool(const WalkNode&)>& enter,
                                   const std::function<bool(const WalkNode&)>& visit) {
  // Depth first without recursion, so that a long chain cannot exhaust the
  // stack; each object (by section, or by name outside the assembly) once.
  struct Frame {
    std::string object;
    std::string section;
    const char* required_version;
    long next_dependency;  // 0: no more to enter
  };
  EnsureLoaded();
  std::unordered_set<std::string> met;
  std::vector<Frame> walk;
  size_t entered = 0;
  // Starting at 1 puts the first check before the first visit; the next ones come when 257 and 513
  // objects have been entered, and so on.
  size_t next_cancel_check = 1;
  bool too_many = false;
  const auto push = [&](const std::string& name, const char* version) {
    Frame frame{name, SectionOf(name), version, 0};
    // An object is marked when entered, not when visited, so a cycle ends: in A to B to A the
    // second A adds no frame, and B is visited before A. A repeat does not count towards the
    // limit.
    if (!met.insert(Folded(frame.section.empty() ? name : frame.section)).second) return;
    if (++entered > kMaxWalkObjects) {
      too_many = true;
      return;
    }
    const WalkNode node{&frame.object, &frame.section, frame.required_version};
    if (with_dependencies && !frame.section.empty() && enter(node)) frame.next_dependency = 1;
    walk.push_back(std::move(frame));
  };
  push(object, required_version);
  while (!walk.empty()) {
    if (too_many) return WalkResult::kTooManyObjects;
    if (entered >= next_cancel_check) {
      next_cancel_check = entered + kCancelCheckInterval;
      if (cancelled_ && cancelled_()) return WalkResult::kCancelled;
    }
    Frame& frame = walk.back();
    if (frame.next_dependency > 0) {
      // Numbers run from 1 and the first gap ends them: with DependsOn1 and DependsOn3 alone, the
      // latter is not read.
      std::string dependency = profile_->GetString(
          frame.section, fw::FormatText(kKeyDependsOnFormat, frame.next_dependency));
      if (!dependency.empty()) {
        // Counted up before the push, which may reallocate the stack and leave the reference
        // dangling.
        ++frame.next_dependency;
        push(dependency, nullptr);  // NOTE: `frame` may move here
        continue;
      }
      frame.next_dependency = 0;
    }
    const WalkNode node{&frame.object, &frame.section, frame.required_version};
    // An early stop reports kDone too, so the visitor has to keep its own result.
    if (!visit(node)) return WalkResult::kDone;
    walk.pop_back();
  }
  return too_many ? WalkResult::kTooManyObjects : WalkResult::kDone;
}

bool CAssemblyDatabase::DoesObjectExistLocally(const std::string& object,
                                               const char* required_version, bool exact_match,
                                               bool check_dependencies) {
  bool exists = true;
  // The caller's version applies to the object itself; dependencies are walked with a null version
  // and take the assembly's. The first insufficient record ends the walk.
  const WalkResult result = Walk(
      object, required_version, check_dependencies, [](const WalkNode&) { return true; },
      [&](const WalkNode& node) {
        exists = IsRecordSufficient(*node.object, *node.section, node.required_version, exact_match);
        return exists;
      });
  return result == WalkResult::kDone && exists;
}

WalkResult CAssemblyDatabase::InstallOrder(const std::string& object, bool exact_match,
                                           std::vector<InstallStep>* steps) {
  steps->clear();
  common::PathVariableContext context;
  context.LanguageCode = language_code_;
  const auto package_of = [this](const WalkNode& node) {
    return node.section->empty() ? std::string() : profile_->GetString(*node.section, kKeyPackage);
  };
  return Walk(
      object, nullptr, true, [&](const WalkNode& node) { return !package_of(node).empty(); },
      [&](const WalkNode& node) {
        std::string package = package_of(node);
        // What this object depends on was walked already, so a missing dependency still gets its
        // step when the object itself is up to date.
        if (package.empty() || IsRecordSufficient(*node.section, *node.section, nullptr, exact_match)) {
          return true;
        }
        common::ExpandPathVariables(context, &package);
        steps->push_back({*node.section, package, profile_->GetString(*node.section, kKeySha256)});
        return true;
      });
}

HRESULT CanObjectCoExist(const std::string& assembly_path, const std::string& object,
                         bool* can_exist) {
  CAssemblyDatabase database;
  database.SetAssemblyFile(assembly_path);
  std::string section;
  if (!database.FindSection(object, &section)) return E_INVALIDARG;
  // The object's own value wins over the [Install] one: data=1 there and data=0 in the section
  // gives false. With neither, the result is false.
  const int default_data = database.ReadInt(kAssemblyInstallSection, kKeyData, 0);
  *can_exist = database.ReadInt(section, kKeyData, default_data) != 0;
  return S_OK;
}

}  // namespace wexlor
