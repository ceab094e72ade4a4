/*
 * Checks an assembly text against a folder of packages and collects findings instead of stopping
 * at the first. CheckAssembly folds section names to lower case and keeps the first of each, then
 * tests each section's dependencies, pin, package and manifest through the PackageFolder
 * callbacks. CycleFinder then walks the dependencies over the same map, so cycle findings come
 * after the others. A missing or unreadable package ends the tests for that section only.
 */
#include "package-handler/cli/assembly_check.h"

#include <cctype>
#include <map>
#include <set>

#include "common/pending_operations.h"
#include "common/private_profile.h"
#include "package-handler/cli/assembly_pin.h"
#include "package-handler/packing/manifest.h"
#include "package-handler/packing/package_sources.h"

namespace tarvik {
namespace {

constexpr char kKeyDependsOn[] = "DependsOn";
constexpr size_t kDigestHexLength = 64;

bool IsDigestText(const std::string& text) {
  if (text.size() != kDigestHexLength) return false;
  for (const char c : text) {
    // isxdigit needs a value in the unsigned char range, so a negative char must be cast first.
    // Both letter cases pass, which is why the comparison in CheckAssembly folds the pin.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The DependsOn values of a section, as the client reads them: from 1 up to
// the first empty one.
std::vector<std::string> DependenciesOf(const common::PrivateProfile& profile, const std::string& section) {
  std::vector<std::string> dependencies;
  // A gap hides what follows: with DependsOn1 and DependsOn3 set, only the first is returned.
  for (int n = 1;; ++n) {
    const std::string value = profile.GetString(section, kKeyDependsOn + std::to_string(n));
    if (value.empty()) break;
    dependencies.push_back(value);
  }
  return dependencies;
}

// Depth-first search over the dependencies. path_ holds the sections being walked in order,
// on_path_ the same names for quick lookup, and done_ those finished. The profile and the map are
// held by reference and must outlive the finder.
class CycleFinder {
 public:
  CycleFinder(const common::PrivateProfile& profile, const std::map<std::string, std::string>& sections)
      : profile_(profile), sections_(sections) {}

  // Each cycle once, named by the section whose dependency closes it.
  void Walk(const std::string& folded, std::vector<AssemblyFinding>* findings) {
    // A finished section is not walked again, which keeps shared dependencies from repeating their
    // findings.
    if (done_.count(folded)) return;
    path_.push_back(folded);
    on_path_.insert(folded);
    const std::string& section = sections_.at(folded);
    for (const std::string& dependency : DependenciesOf(profile_, section)) {
      const std::string target = common::ToLowerAscii(dependency);
      if (!sections_.count(target)) continue;
      // A target still on the path closes a cycle, and descending again would never end. For A ->
      // B -> C -> B the steps before B are skipped, giving B -> C -> B, filed under C.
      if (on_path_.count(target)) {
        std::string cycle;
        bool in_cycle = false;
        for (const std::string& step : path_) {
          in_cycle = in_cycle || step == target;
          if (in_cycle) cycle += sections_.at(step) + " -> ";
        }
        findings->push_back({section, "dependency cycle: " + cycle + sections_.at(target)});
        continue;
      }
      Walk(target, findings);
    }
    on_path_.erase(folded);
    path_.pop_back();
    done_.insert(folded);
  }

 private:
  const common::PrivateProfile& profile_;
  const std::map<std::string, std::string>& sections_;  // folded name -> name
  std::vector<std::string> path_;
  std::set<std::string> on_path_;
  std::set<std::string> done_;
};

}  // namespace

std::string PackageFileNameOf(const std::string& package) {
  // "sub/app" gives "app.dpf"; a value ending in a slash leaves an empty name, which gets no
  // extension.
  const size_t slash = package.find_last_of("\\/");
  std::string name = slash == std::string::npos ? package : package.substr(slash + 1);
  if (!name.empty() && !EndsWithNoCase(name, ".dpf")) name += ".dpf";
  return name;
}

std::vector<AssemblyFinding> CheckAssembly(const std::string& text, const PackageFolder& folder,
                                           bool signed_release) {
  const common::PrivateProfile profile(text);
  std::vector<std::string> order;              // first section of each name
  std::map<std::string, std::string> sections;  // folded name -> name
  for (const std::string& section : profile.SectionNames()) {
    if (sections.emplace(common::ToLowerAscii(section), section).second) order.push_back(section);
  }
  std::vector<AssemblyFinding> findings;
  for (const std::string& section : order) {
    const std::string package = profile.GetString(section, kKeyPackage);
    for (const std::string& dependency : DependenciesOf(profile, section)) {
      if (!sections.count(common::ToLowerAscii(dependency))) {
        findings.push_back({section, "the dependency " + dependency + " names no section"});
      }
    }
    if (package.empty()) continue;
    const std::string pin = profile.GetString(section, kKeySha256);
    if (signed_release && pin.empty()) {
      findings.push_back({section, "no SHA256 pin: clients that list a deployment key refuse the assembly"});
    } else if (!pin.empty() && !IsDigestText(pin)) {
      findings.push_back({section, "the SHA256 pin is not 64 hex digits"});
    }
    const std::string file_name = PackageFileNameOf(package);
    if (package.find('$') != std::string::npos) continue;  // a placeholder only a client expands
    const std::string path = folder.find(file_name);
    if (path.empty()) {
      findings.push_back({section, "the package " + file_name + " is not in the folder"});
      continue;
    }
    std::string digest;
    // The pin is folded but the digest is not, so the callback must deliver lower-case hex. A
    // malformed pin was reported above and is not compared.
    if (IsDigestText(pin) && folder.digest(path, &digest) && common::ToLowerAscii(pin) != digest) {
      findings.push_back({section, "the SHA256 pin does not match " + file_name + " (" + digest +
                                       "): pin again after packing"});
    }
    std::string manifest;
    if (!folder.manifest(path, &manifest)) {
      findings.push_back({section, file_name + " is no readable package"});
      continue;
    }
    // Either key missing counts as having none, but it is reported only when the manifest has a
    // destdir under the same section name.
    const bool file_keys = !profile.GetString(section, kKeyDestDir).empty() &&
                           !profile.GetString(section, kKeyFileName).empty();
    if (!file_keys && !common::PrivateProfile(manifest).GetString(section, kKeyDestDir).empty()) {
      findings.push_back({section, "no destdir or filename: this section replaces the section " + section +
                                       " of " + file_name + " and installs nothing of it"});
    }
  }
  CycleFinder cycles(profile, sections);
  for (const std::string& section : order) cycles.Walk(common::ToLowerAscii(section), &findings);
  return findings;
}

}  // namespace tarvik
