// The command-line grammar of the uninstall command; no Windows header.
#pragma once

#include <string>

namespace wexlor {

struct UninstallCommandLine {
  bool quiet = false;         // began with "-QUIET ": no question, no final notice
  bool machine_wide = false;  // the root word was exactly "HKLM"
  std::string product;
};

// "[-QUIET ]-HKEYROOT <root> -PRODUCT <product to the end>", or a bare
// product key. Markers are exact (case counts) and searched from the start;
// a missing marker gives an empty field.
UninstallCommandLine ParseUninstallCommandLine(const std::string& line);

}  // namespace wexlor
