// The command-line packager's commands. Each returns the exit status and
// writes its errors to stderr.
#pragma once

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
};

int Pack(const PackArguments& options);
int ListEntries(const std::string& package);
int PrintManifest(const std::string& package);
int Pin(const std::string& assembly, const std::string& package_dir);

}  // namespace tarvik
