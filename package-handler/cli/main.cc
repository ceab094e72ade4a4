// tarvik: builds, lists and pins packages on a POSIX build machine, with the
// same rules and bytes as the package handler DLL.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "package-handler/cli/commands.h"
#include "package-handler/format/parallel_packer.h"

namespace {

constexpr char kUsage[] =
    "usage: tarvik pack MANIFEST.dpa|LIST.dal [-o DIR] [-j N] [--map C:=/folder ...]\n"
    "                   [--app-dir DIR]\n"
    "       tarvik list PACKAGE.dpf\n"
    "       tarvik manifest PACKAGE.dpf\n"
    "       tarvik pin ASSEMBLY.dga DIR\n"
    "\n"
    "pack      builds the package of a manifest, or of every manifest of a list,\n"
    "          into DIR (default: the current folder)\n"
    "  -o DIR          where the packages go\n"
    "  -j N            threads that compress (1 to 64; default: one per core)\n"
    "  --map C:=/dir   source folders on drive C: are below /dir (repeatable)\n"
    "  --app-dir DIR   what $APPDIR$ in the manifest stands for\n"
    "          Relative source folders are taken below the manifest's folder.\n"
    "list      prints a package's entries: size, packed size, flags (A app\n"
    "          folder, S system folder, R self-registering, T stored, Z packed),\n"
    "          last write time, file version and name\n"
    "manifest  prints the manifest a package holds\n"
    "pin       writes the SHA256 key of every section of the assembly whose\n"
    "          package is in DIR\n";

constexpr unsigned kMaxJobs = package_format::kMaxPackThreads;

int Usage(const std::string& problem) {
  std::fprintf(stderr, "tarvik: %s (tarvik --help lists the commands)\n", problem.c_str());
  return tarvik::kExitUsage;
}

// "C:=/srv/build" into its letter and folder.
bool ParseMap(const std::string& text, std::pair<char, std::string>* map) {
  if (text.size() < 4 || text[1] != ':' || text[2] != '=' ||
      !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
    return false;
  }
  *map = {text[0], text.substr(3)};
  while (map->second.size() > 1 && map->second.back() == '/') map->second.pop_back();
  return true;
}

bool ParseJobs(const std::string& text, unsigned* jobs) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || text[0] == '-' || value < 1 || value > kMaxJobs) return false;
  *jobs = static_cast<unsigned>(value);
  return true;
}

int PackCommand(const std::vector<std::string>& args) {
  tarvik::PackArguments options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "-o" || arg == "-j" || arg == "--map" || arg == "--app-dir") {
      if (!has_value) return Usage(arg + " needs a value");
      const std::string& value = args[++i];
      if (arg == "-o") {
        options.output_dir = value;
      } else if (arg == "-j") {
        if (!ParseJobs(value, &options.jobs)) return Usage("-j takes a number from 1 to 64");
      } else if (arg == "--map") {
        std::pair<char, std::string> map;
        if (!ParseMap(value, &map)) return Usage("--map takes a drive and a folder: C:=/folder");
        options.drive_maps.push_back(map);
      } else {
        options.app_dir = value;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (options.input.empty()) {
      options.input = arg;
    } else {
      return Usage("pack takes one manifest or list");
    }
  }
  if (options.input.empty()) return Usage("pack needs a manifest or a list");
  return tarvik::Pack(options);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return tarvik::kExitOk;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const std::string& arg : rest) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return tarvik::kExitOk;
    }
  }
  if (command == "pack") return PackCommand(rest);
  if (command == "list" || command == "manifest") {
    if (rest.size() != 1) return Usage(command + " takes one package");
    return command == "list" ? tarvik::ListEntries(rest[0]) : tarvik::PrintManifest(rest[0]);
  }
  if (command == "pin") {
    if (rest.size() != 2) return Usage("pin takes an assembly and a folder");
    return tarvik::Pin(rest[0], rest[1]);
  }
  return Usage("unknown command " + command);
}
