// The command-line grammars of the rundll32 commands; no Windows header.
// Markers are exact (case counts) and searched from the start of the whole
// line; a missing marker gives an empty field. Nothing is unquoted.
#pragma once

#include <string>

namespace wexlor {

struct UninstallCommandLine {
  bool quiet = false;         // began with "-QUIET ": no question, no final notice
  bool machine_wide = false;  // the root word was exactly "HKLM"
  std::string product;
};

// "[-QUIET ]-HKEYROOT <root> -PRODUCT <product to the end>", or a bare
// product key.
UninstallCommandLine ParseUninstallCommandLine(const std::string& line);

struct LaunchShortcutCommandLine {
  std::string session_id;
  std::string product_key;
  std::string target;
  std::string parameters;
};

// "-DSID <session> -PK <product> -TARGET <target> -PARAM <parameters>": the
// session ends at the next blank, the product key at " -TARGET ", the target
// at " -PARAM ", the parameters at the end of the line.
LaunchShortcutCommandLine ParseLaunchShortcutCommandLine(const std::string& line);

// `line` with every "#UNINSTALLSECTION#" replaced by `section`.
std::string WithUninstallSection(const std::string& line, const std::string& section);

// The company folder of a web-deployment user directory: the text cut at its
// last backslash twice (a trailing one is the first cut).
std::string CompanyPathOf(const std::string& user_dir);

// True for an http:// or https:// address, the only kind handed to the
// browser as its argument.
bool IsWebAddress(const std::string& url);

// The registered extension of a document: from its last "." on, dot included;
// the whole path when it has none.
std::string DocumentExtension(const std::string& path);

}  // namespace wexlor
