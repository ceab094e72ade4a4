// tarvik: builds, lists, pins, checks and signs packages and assemblies on a
// POSIX build machine, with the same rules and bytes as the package handler
// DLL.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "package-handler/cli/commands.h"
#include "package-handler/format/parallel_packer.h"

namespace {

// The package handler's version, which writes the same packages.
constexpr char kVersion[] = "1.0.0.1";
// Taken from the packer's own limit. The help text and the -j message in PackCommand spell the
// range as 1 to 64, so a changed limit has to reach them too.
constexpr unsigned kMaxJobs = package_format::kMaxPackThreads;
// Seconds from 1601 to 1970, and FILETIME intervals a second.
constexpr uint64_t kEpochDifference = 11644473600ULL;
constexpr uint64_t kFiletimePerSecond = 10000000ULL;
// The last second of the year 9999.
constexpr unsigned long long kLastEpochSecond = 253402300799ULL;

// One row of the help. FindCommand matches name, while synopsis and text go to the output as they
// are; text has to end in a newline because PrintUsage adds none.
struct CommandHelp {
  const char* name;
  const char* synopsis;
  const char* text;
};

// Serves the help alone: main picks a command by its own comparisons, so a new command needs a row
// here and a branch there. Later lines of a text are indented by ten spaces, the column that "%-9s
// " leaves after a name.
constexpr CommandHelp kCommands[] = {
    {"pack", "pack MANIFEST.dpa|LIST.dal [-o DIR] [-j N] [--map C:=/folder ...] [--app-dir DIR]\n"
             "                   [--reproducible]",
     "builds the package of a manifest, or of every manifest of a list,\n"
     "          into DIR (default: the current folder)\n"
     "  -o DIR          where the packages go; made when missing\n"
     "  -j N            threads that compress (1 to 64; default: one per core)\n"
     "  --map C:=/dir   source folders on drive C: are below /dir (repeatable)\n"
     "  --app-dir DIR   what $APPDIR$ in the manifest stands for\n"
     "  --reproducible  every file time from the file's last write, or from\n"
     "                  SOURCE_DATE_EPOCH (seconds since 1970) when set, so\n"
     "                  that packing the same tree again gives the same bytes\n"
     "          Relative source folders are taken below the manifest's folder.\n"},
    {"list", "list PACKAGE.dpf",
     "prints a package's entries: size, packed size, flags (A app\n"
     "          folder, S system folder, R self-registering, T stored, Z packed),\n"
     "          last write time, file version and name\n"},
    {"manifest", "manifest PACKAGE.dpf", "prints the manifest a package holds\n"},
    {"pin", "pin ASSEMBLY.dga DIR",
     "writes the SHA256 key of every section of the assembly whose\n"
     "          package is in DIR\n"},
    {"check", "check ASSEMBLY.dga DIR",
     "lints a release before it is published: packages missing from DIR,\n"
     "          dependencies that name no section, dependency cycles, pins that\n"
     "          do not match, object sections that replace their package's\n"
     "          section with one that installs nothing; with ASSEMBLY.dga.sig\n"
     "          beside it, sections without a pin. Exits 1 on any finding\n"},
    {"keygen", "keygen NAME",
     "makes a deployment key (ECDSA P-256): NAME.key, the private key\n"
     "          (mode 0600; keep it off the server), and NAME.pub, the one line\n"
     "          that clients list under HKLM\\Software\\Corvane\\DeploymentKeys as\n"
     "          the value named NAME. Never writes over an existing key\n"},
    {"sign", "sign ASSEMBLY.dga --key NAME.key",
     "writes ASSEMBLY.dga.sig, the signature of the assembly's exact bytes\n"
     "          by the key NAME; sign after the last pin or edit\n"},
};

// Rows are compared by address, so only has to be null, for the whole help, or a pointer that
// FindCommand returned; a copy of a row would match nothing.
void PrintUsage(FILE* out, const CommandHelp* only) {
  const char* lead = "usage: tarvik ";
  for (const CommandHelp& command : kCommands) {
    if (only && &command != only) continue;
    std::fprintf(out, "%s%s\n", lead, command.synopsis);
    lead = "       tarvik ";
  }
  if (!only) std::fprintf(out, "%shelp [COMMAND] | --version\n", lead);
  std::fputc('\n', out);
  for (const CommandHelp& command : kCommands) {
    if (only && &command != only) continue;
    std::fprintf(out, "%-9s %s", command.name, command.text);
  }
}

// Null for a name without a row, "help" among them, which PrintUsage takes as a request for the
// whole help.
const CommandHelp* FindCommand(const std::string& name) {
  for (const CommandHelp& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "tarvik: %s (tarvik --help lists the commands)\n", problem.c_str());
  return tarvik::kExitUsage;
}

// "C:=/srv/build" into its letter and folder.
bool ParseMap(const std::string& text, std::pair<char, std::string>* map) {
  // The length test runs first, so the indexes after it are in range; "C:=/" is the shortest text
  // accepted. Trailing slashes are then dropped: "C:=/srv/build//" gives 'C' and "/srv/build",
  // while "/" alone stays.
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
  // strtoul accepts a minus sign and wraps the value, hence the test for '-'. "8x" fails because
  // end stops at the x, and a number too large for the type comes back as its maximum, which is
  // above kMaxJobs.
  if (text.empty() || *end != '\0' || text[0] == '-' || value < 1 || value > kMaxJobs) return false;
  *jobs = static_cast<unsigned>(value);
  return true;
}

// SOURCE_DATE_EPOCH as a FILETIME: decimal seconds since 1970.
bool ParseSourceDateEpoch(const char* text, uint64_t* filetime) {
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
  // refuse a good value.
  errno = 0;
  const unsigned long long seconds = std::strtoull(text, &end, 10);
  // A digit has to come first, since strtoull itself would skip blanks and take a sign: " 5", "+5"
  // and "-5" are refused, as is an empty text.
  if (!*text || *end != '\0' || text[0] < '0' || text[0] > '9' || errno == ERANGE ||
      seconds > kLastEpochSecond) {
    return false;
  }
  *filetime = (seconds + kEpochDifference) * kFiletimePerSecond;
  // "0" gives 11644473600 * 10000000 = 116444736000000000. No accepted text gives 0, the value
  // that PosixWriteRequest reads as no fixed time, and the bound on the seconds keeps the product
  // within 64 bits.
  return true;
}

// Options and the input may come in any order; a repeated -o, -j or --app-dir replaces the earlier
// value, while each --map adds to the list.
int PackCommand(const std::vector<std::string>& args) {
  tarvik::PackArguments options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "-o" || arg == "-j" || arg == "--map" || arg == "--app-dir") {
      if (!has_value) return Usage(arg + " needs a value");
      // Taking the value moves i past it, so it is not read as an option even when it starts with
      // a dash. arg still refers to the option itself.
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
    } else if (arg == "--reproducible") {
      options.reproducible = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (options.input.empty()) {
      options.input = arg;
    } else {
      return Usage("pack takes one manifest or list");
    }
  }
  if (options.input.empty()) return Usage("pack needs a manifest or a list");
  const char* const epoch = std::getenv("SOURCE_DATE_EPOCH");
  // The variable counts only with --reproducible; without it even a malformed value is ignored.
  // Set but empty, it is an error and not the same as unset.
  if (options.reproducible && epoch && !ParseSourceDateEpoch(epoch, &options.fixed_time)) {
    return Usage("SOURCE_DATE_EPOCH takes the seconds since 1970");
  }
  return tarvik::Pack(options);
}

int SignCommand(const std::vector<std::string>& args) {
  std::string assembly, key;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--key") {
      if (i + 1 >= args.size()) return Usage("--key needs a value");
      key = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage("unknown option " + args[i]);
    } else if (assembly.empty()) {
      assembly = args[i];
    } else {
      return Usage("sign takes one assembly");
    }
  }
  if (assembly.empty() || key.empty()) return Usage("sign takes an assembly and --key NAME.key");
  return tarvik::Sign(assembly, key);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command");
  const std::string& command = args[0];
  if (command == "--version") {
    std::printf("tarvik %s\n", kVersion);
    return tarvik::kExitOk;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "help" && !rest.empty()) {
    const CommandHelp* const help = FindCommand(rest[0]);
    if (!help || rest.size() > 1) return Usage("help takes one command");
    PrintUsage(stdout, help);
    return tarvik::kExitOk;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    PrintUsage(stdout, nullptr);
    return tarvik::kExitOk;
  }
  // Runs before any command reads its arguments, so a help flag wins wherever it stands: "pack -o
  // --help" prints help and does not take --help as a folder. For an unknown command the whole
  // help appears.
  for (const std::string& arg : rest) {
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout, FindCommand(command));
      return tarvik::kExitOk;
    }
  }
  if (command == "pack") return PackCommand(rest);
  // Only pack and sign parse options of their own. The commands from here to keygen check the
  // number of arguments and pass them on as they are.
  if (command == "list" || command == "manifest") {
    if (rest.size() != 1) return Usage(command + " takes one package");
    return command == "list" ? tarvik::ListEntries(rest[0]) : tarvik::PrintManifest(rest[0]);
  }
  if (command == "pin" || command == "check") {
    if (rest.size() != 2) return Usage(command + " takes an assembly and a folder");
    return command == "pin" ? tarvik::Pin(rest[0], rest[1]) : tarvik::Check(rest[0], rest[1]);
  }
  if (command == "keygen") {
    if (rest.size() != 1) return Usage("keygen takes one key name");
    return tarvik::Keygen(rest[0]);
  }
  if (command == "sign") return SignCommand(rest);
  return Usage("unknown command " + command);
}
