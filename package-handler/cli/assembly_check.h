// The release lint of `tarvik check`: what in a global assembly (.dga) and
// its folder of packages would make clients fail or install nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvik {

struct AssemblyFinding {
  std::string section;  // "" for the assembly as a whole
  std::string message;
};

// What the check reads of the package folder.
struct PackageFolder {
  // The native path of a package file name in the folder, "" when absent.
  std::function<std::string(const std::string& file_name)> find;
  // The SHA-256 hex of a package file; false when it cannot be read.
  std::function<bool(const std::string& path, std::string* hex)> digest;
  // The manifest a package file embeds; false when it is no package.
  std::function<bool(const std::string& path, std::string* manifest)> manifest;
};

// Findings of the assembly `text`, in section order:
// - an object whose package is not in the folder;
// - a dependency that names no section;
// - a dependency cycle (once, named by the section where it closes);
// - a pin that is malformed or not the package's digest, a package that
//   cannot be read;
// - an object section without destdir or filename whose package has a
//   file section of that name, which it would replace with nothing to
//   install;
// - with `signed_release`, an object without a pin.
std::vector<AssemblyFinding> CheckAssembly(const std::string& text, const PackageFolder& folder,
                                           bool signed_release);

// The file name a client fetches for a `Package` value: its last path
// component with ".dpf" added when missing; "" for an empty value.
std::string PackageFileNameOf(const std::string& package);

}  // namespace tarvik
