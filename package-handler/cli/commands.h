// The command-line packager's commands. Each returns the exit status and
// writes its errors to stderr.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct PackArguments {
  std::string input;           // a manifest (.dpa) or a list (.dal)
  std::string output_dir = ".";
  unsigned jobs = 0;  // threads that compress; 0: one per core
  std::vector<std::pair<char, std::string>> drive_maps;  // letter, folder
  std::string app_dir;         // what $APPDIR$ stands for; native or drive form
  // Every file time from the last-write time, or from `fixed_time` (a
  // FILETIME) when that is not 0.
  bool reproducible = false;
  uint64_t fixed_time = 0;
};

int Pack(const PackArguments& options);
int ListEntries(const std::string& package);
int PrintManifest(const std::string& package);
int Pin(const std::string& assembly, const std::string& package_dir);
// Writes NAME.key (private, mode 0600) and NAME.pub (one line) for the
// path `name_path`; never over an existing key.
int Keygen(const std::string& name_path);
// Writes ASSEMBLY.sig beside `assembly`, signed by the private key file.
int Sign(const std::string& assembly, const std::string& key_path);
// Prints every finding of CheckAssembly for `assembly` and the packages in
// `package_dir`; kExitFailed when there is one. A signature beside the
// assembly makes pins required.
int Check(const std::string& assembly, const std::string& package_dir);

}  // namespace tarvik
