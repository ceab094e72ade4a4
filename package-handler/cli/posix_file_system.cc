/*
 * Turns manifest paths into native ones and reads, tests and lists files through them. ReadFile,
 * IsFile and ListFolder first go through NativePath, and a path it refuses looks unreadable,
 * absent or empty to their callers. The drive maps and the base folder are the only state, so they
 * have to be set before paths are resolved. ToManifestForm goes the opposite way and uses neither.
 */
#include "package-handler/cli/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "package-handler/cli/ansi_names.h"
#include "package-handler/cli/posix_files.h"

namespace tarvik {
namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Wine lists names in the order of their upper-case forms.
bool ListsBefore(const FolderEntry& a, const FolderEntry& b) {
  // The names are in the code page by now, and one that begins another comes first: "data" before
  // "data1".
  return std::lexicographical_compare(
      a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
      [](char x, char y) { return UpperCharacterOfAnsi(x) < UpperCharacterOfAnsi(y); });
}

}  // namespace

void PosixFileSystem::MapDrive(char letter, const std::string& folder) {
  drives_[AsciiUpper(letter)] = folder;
}

// The network test has to precede the one for a single leading slash, or "\\server\share" would be
// taken from the root. With C mapped to /srv/build, "c:\src\a.txt" splits into that root and
// "\src\a.txt" and gives "/srv/build/src/a.txt".
bool PosixFileSystem::NativePath(const std::string& path, std::string* native,
                                 std::string* error) const {
  std::string rest;
  std::string root;
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
    const auto drive = drives_.find(AsciiUpper(path[0]));
    if (drive == drives_.end()) {
      *error = std::string("no --map for drive ") + AsciiUpper(path[0]) + ":";
      return false;
    }
    root = drive->second;
    rest = path.substr(2);
  } else if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
             (path[1] == '\\' || path[1] == '/')) {
    *error = "network paths are not supported";
    return false;
  } else if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
    rest = path;
  } else {
    root = base_;
    rest = path.empty() ? std::string() : "/" + path;
  }
  // Only rest is converted; root is a native path already.
  rest = Utf8FromAnsi(rest);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (!root.empty() && root.back() == '/' && !rest.empty()) root.pop_back();
  *native = root + rest;
  if (native->empty()) *native = "/";
  return true;
}

// A file longer than limit is cut there and still counts as read.
bool PosixFileSystem::ReadFile(const std::string& path, size_t limit, std::string* text) const {
  text->clear();
  std::string native, error;
  if (!NativePath(path, &native, &error)) return false;
  const UniqueFd file = OpenRegularFile(native, nullptr, &error);
  return file && ReadUpTo(file.get(), limit, text, &error);
}

bool PosixFileSystem::IsFile(const std::string& path) const {
  std::string native, error;
  struct stat status;
  return NativePath(path, &native, &error) && ::stat(native.c_str(), &status) == 0 &&
         !S_ISDIR(status.st_mode);
}

std::vector<FolderEntry> PosixFileSystem::ListFolder(const std::string& folder) const {
  std::vector<FolderEntry> entries;
  std::string native, error;
  if (!NativePath(folder, &native, &error)) return entries;
  DIR* const directory = ::opendir(native.c_str());
  if (!directory) return entries;
  while (const dirent* found = ::readdir(directory)) {
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    // stat follows links, so a link to a folder counts as a folder. An entry that stat cannot
    // reach is still listed, as a file.
    const bool is_folder = ::stat((native + "/" + name).c_str(), &status) == 0 &&
                           S_ISDIR(status.st_mode);
    entries.push_back({AnsiFromUtf8(name), is_folder});
  }
  ::closedir(directory);
  std::sort(entries.begin(), entries.end(), ListsBefore);
  return entries;
}

bool ToManifestForm(const std::string& path, std::string* manifest_form) {
  // A character that the code page lacks does not survive the way there and back, so the
  // comparison finds it.
  if (path.find('\\') != std::string::npos || Utf8FromAnsi(AnsiFromUtf8(path)) != path) {
    return false;
  }
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char* const current = ::getcwd(nullptr, 0);
    if (!current) return false;
    absolute = std::string(current) + "/" + path;
    ::free(current);
  }
  manifest_form->clear();
  for (const char c : AnsiFromUtf8(absolute)) {
    // Runs of slashes become one backslash: "/srv//build" gives "\srv\build". A doubled one at the
    // start would make NativePath see a network path.
    if (c == '/' && !manifest_form->empty() && manifest_form->back() == '\\') continue;
    manifest_form->push_back(c == '/' ? '\\' : c);
  }
  return true;
}

}  // namespace tarvik
