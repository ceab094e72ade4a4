// Expansion of the $PLACEHOLDER$ path variables and %ENVIRONMENT% variables
// in paths of manifests, assemblies, settings and shortcuts.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace common {

// The caller's values against which the placeholders expand; each may be
// empty.
struct PathVariableContext {
  std::string AppDir;
  std::string Organization;
  std::string UserDir;
  std::string ProfileDir;
  std::string LanguageCode;
};

// Class identifier of the client runtime's RemoteObject class; its
// InprocServer32 registration gives $WEXLORPATH$.
inline constexpr char kRemoteObjectClsid[] = "{AED49E84-1FF4-405D-AB28-76A93080CC4D}";

// Buffer sizes that bound what the expansion reads.
inline constexpr DWORD kEnvironmentExpansionSize = 520;  // characters, NUL included
// Texts this long or longer are not environment-expanded: the platform takes
// at most 32K characters of source.
inline constexpr size_t kEnvironmentSourceLimit = 32000;
inline constexpr DWORD kPathVariableValueSize = MAX_PATH;

// Expands `*text` in place: environment variables first (left alone when
// the result would not fit in kEnvironmentExpansionSize), then each known
// placeholder in a fixed order, in one pass, so a value is expanded further
// only by the placeholders that follow its own. Unknown and lower-case
// placeholders stay as written, and so do some whose source cannot be read.
void ExpandPathVariables(const PathVariableContext& context, std::string* text);

}  // namespace common
