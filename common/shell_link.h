// Shell link files (.lnk) through the shell's link object, and the launcher
// command a deployed shortcut hands rundll32. COM must be initialised on the
// calling thread.
#pragma once

#include <windows.h>

#include <string>

namespace common {

struct ShellLink {
  std::string target;
  std::string arguments;
  std::string description;
  std::string icon_path;
  int icon_index = 0;
  std::string working_directory;
  WORD hotkey = 0;
  // NOTE: Wine's links do not keep the show command; they load it as 1.
  int show_command = 0;
};

// What a save writes: every field over a new link, or the target, arguments,
// description and icon over the link already there, whose working
// directory, hotkey and show command stay.
enum class LinkFields { kAll, kKeepExistingLayout };

// Reads every field of the link at `path`; false, with `link` untouched,
// when the link cannot be read.
bool ReadShellLink(const std::string& path, ShellLink* link);

// Writes `link` to `path`; a file there that is no link is replaced.
// Returns the first failing call's HRESULT.
HRESULT SaveShellLink(const std::string& path, const ShellLink& link, LinkFields fields);

// "$WEXLORPATH$,LaunchShortcut -DSID <session> -PK <product> -TARGET <target>
// -PARAM <parameters>", unexpanded: the rundll32 arguments of a shortcut that
// re-checks the product before it starts `target`.
std::string LaunchShortcutArguments(const std::string& session_id, const std::string& product_key,
                                    const std::string& target, const std::string& parameters);

}  // namespace common
