/*
 * Expands environment variables and then $NAME$ placeholders in a text, in place. A fixed table is
 * walked in order, and the function of a placeholder is called only if its name occurs in the text
 * at that moment. Values come from the caller's context, the registry or Windows directory
 * queries. A function that returns false leaves its placeholder as written, while true with an
 * empty value removes it. Later entries also scan what earlier ones inserted, so the table's order
 * affects the result.
 */
#include "common/path_variables.h"

#include <shlobj.h>

#include <cstring>

#include "common/file_paths.h"
#include "common/platform_family.h"
#include "common/registry_paths.h"

namespace common {
namespace {

constexpr char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr char kShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// FatOrThinHomeDir compares against this exact text to see whether the expansion failed, so the
// table must use the same constant.
constexpr char kFatHomeDir[] = "$FATHOMEDIR$";
constexpr char kAppDirPlaceholder[] = "$APPDIR$";
// Versions of the default product, searched newest first.
constexpr const char* kDefaultProductVersions[] = {"9.00", "8.00", "7.11", "7.10", "7.00"};

// One expansion; `nested` marks the inner expansions of $FATORTHINHOMEDIR$,
// which do not expand that placeholder again.
struct Expansion {
  // Held by reference, so the context must outlive the expansion.
  const PathVariableContext& context;
  bool nested;
};

// Declared ahead because FatOrThinHomeDir, which the table reaches, calls back into it.
void Expand(const Expansion& expansion, std::string* text);

// A registry string of at most kPathVariableValueSize characters.
bool ReadValue(HKEY root, const std::string& key, const char* name, std::string* out) {
  char buffer[kPathVariableValueSize] = {};
  // Success codes other than S_OK count as failure too, and `out` then keeps its old text.
  if (GetRegistryString(root, key, name, buffer, sizeof(buffer)) != S_OK) return false;
  out->assign(buffer);
  return true;
}

// The text a directory query of kPathVariableValueSize wrote; false when it
// failed or would not fit.
bool FromDirectoryQuery(UINT length, const char* buffer, std::string* out) {
  // When the buffer is too small, these Windows calls return the size they need instead of the
  // length written, so the upper test catches that case.
  if (length == 0 || length >= kPathVariableValueSize) return false;
  out->assign(buffer, length);
  return true;
}

bool SystemDirectory(std::string* out) {
  char buffer[kPathVariableValueSize] = {};
  return FromDirectoryQuery(::GetSystemDirectoryA(buffer, kPathVariableValueSize), buffer, out);
}

bool WindowsDirectory(std::string* out) {
  char buffer[kPathVariableValueSize] = {};
  return FromDirectoryQuery(::GetWindowsDirectoryA(buffer, kPathVariableValueSize), buffer, out);
}

bool ShortPath(const std::string& path, std::string* out) {
  char buffer[kPathVariableValueSize] = {};
  return FromDirectoryQuery(::GetShortPathNameA(path.c_str(), buffer, kPathVariableValueSize),
                            buffer, out);
}

// The first non-empty value `name` of the default product's key, newest
// version first, the user's key before the machine's.
bool DefaultProductValue(const char* name, std::string* out) {
  // The version outranks the root: a 9.00 value in the machine's key wins over an 8.00 value in
  // the user's.
  for (const char* version : kDefaultProductVersions) {
    const std::string key = std::string(kLegacyProductRoot) + "\\" + version + "\\Ferroview";
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      std::string value;
      if (ReadValue(root, key, name, &value) && !value.empty()) {
        *out = value;
        return true;
      }
    }
  }
  return false;
}

// A value of the Shell Folders key; the Common ones are the machine's on NT.
std::string ShellFolder(const char* name) {
  const bool common = std::strncmp(name, "Common", 6) == 0;
  const HKEY root = common && !IsWindows9x() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  std::string value;
  // The result can be ignored because a failed read leaves `value` empty, which callers treat as a
  // missing folder.
  ReadValue(root, kShellFoldersKey, name, &value);
  return value;
}

std::string AllUsersShellFolder(const char* common_name, const char* user_name) {
  std::string value = ShellFolder(common_name);
  // An all-users folder that is missing or empty falls back to the current user's own.
  return value.empty() ? ShellFolder(user_name) : value;
}

// The Windows drive ("C:"): the stand-in when no application data folder is known.
std::string FolderOrWindowsDrive(std::string folder) {
  std::string windows;
  // "C:\Windows" gives "C:". If the Windows directory is unknown as well, the folder stays empty.
  if (folder.empty() && WindowsDirectory(&windows)) folder = windows.substr(0, 2);
  return folder;
}

// "Application Data" beside the all-users start menu, created when missing.
std::string AllUsersAppDataBesideStartMenu() {
  const std::string start_menu = ShellFolder("Common Start Menu");
  const size_t slash = start_menu.find_last_of('\\');
  if (slash == std::string::npos) return "";
  // "C:\Docs\All Users\Start Menu" gives "C:\Docs\All Users\Application Data".
  const std::string folder = start_menu.substr(0, slash + 1) + "Application Data";
  if (folder.size() >= kPathVariableValueSize) return "";
  ::CreateDirectoryA(folder.c_str(), nullptr);
  // Creation also fails when the folder already exists, so this test decides rather than the
  // result of the call above.
  if (!IsDirectory(folder)) return "";
  return folder;
}

// Each computes the value of one placeholder; false leaves it as written.
using ValueFunction = bool (*)(const Expansion& expansion, std::string* value);

// The dot belongs to the value: with code "eng", "app$LANGUAGE_EXTENSION$.dll" becomes
// "app.eng.dll".
bool LanguageExtension(const Expansion& e, std::string* value) {
  *value = e.context.LanguageCode.empty() ? "" : "." + e.context.LanguageCode;
  return true;
}

bool DotLanguageCodeDot(const Expansion& e, std::string* value) {
  *value = e.context.LanguageCode.empty() ? "" : "." + e.context.LanguageCode + ".";
  return true;
}

bool LanguageCode(const Expansion& e, std::string* value) {
  *value = e.context.LanguageCode;
  return true;
}

bool ProgramFiles(const Expansion&, std::string* value) {
  return ReadValue(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "ProgramFilesDir", value);
}

bool WexlorPath(const Expansion&, std::string* value) {
  const std::string key =
      std::string("Software\\Classes\\CLSID\\") + kRemoteObjectClsid + "\\InprocServer32";
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    std::string path;
    // The first root with a path decides. The short form exists only for a file on disk, so a
    // stale path in the user's key returns false without a look at the machine's.
    if (ReadValue(root, key, "", &path) && !path.empty()) return ShortPath(path, value);
  }
  return false;
}

bool Rundll32Path(const Expansion&, std::string* value) {
  std::string folder;
  // Windows 9x keeps rundll32.exe in the Windows directory, NT in the system directory.
  if (!(IsWindows9x() ? WindowsDirectory(&folder) : SystemDirectory(&folder))) return false;
  *value = WithoutTrailingBackslash(folder) + "\\rundll32.exe";
  return true;
}

bool FatUserDir(const Expansion&, std::string* value) {
  std::string found;
  // The result is ignored, so the placeholder is replaced even when no UserDir is found, unlike
  // $FATHOMEDIR$ below.
  DefaultProductValue("UserDir", &found);
  *value = WithoutTrailingBackslash(found);
  return true;
}

bool FatHomeDir(const Expansion&, std::string* value) {
  std::string found;
  // False keeps the placeholder in the text, and FatOrThinHomeDir relies on that to notice a
  // missing product.
  if (!DefaultProductValue("HomeDir", &found)) return false;
  *value = WithoutTrailingBackslash(found);
  return true;
}

bool FatOrThinHomeDir(const Expansion& e, std::string* value) {
  // Without this stop, a HomeDir value that itself contains $FATORTHINHOMEDIR$ would recurse
  // without end.
  if (e.nested) return false;
  const Expansion inner{e.context, true};
  *value = kFatHomeDir;
  Expand(inner, value);
  // Unchanged text means that no HomeDir was found, so the application directory takes its place.
  if (*value == kFatHomeDir) {
    *value = kAppDirPlaceholder;
    Expand(inner, value);
  }
  return true;
}

bool UserName(const Expansion&, std::string* value) {
  char buffer[kPathVariableValueSize] = {};
  DWORD size = kPathVariableValueSize;
  *value = ::GetUserNameA(buffer, &size) ? buffer : "User";
  return true;
}

bool AppDir(const Expansion& e, std::string* value) {
  *value = WithoutTrailingBackslash(e.context.AppDir);
  return true;
}

bool AppDirShortName(const Expansion& e, std::string* value) {
  std::string path;
  // A directory that does not exist has no short name, and the placeholder then stays in the text.
  if (!ShortPath(e.context.AppDir, &path)) return false;
  *value = WithoutTrailingBackslash(path);
  return true;
}

bool FerroHomeDir(const Expansion& e, std::string* value) {
  *value = e.context.AppDir;
  // "C:\App" and "C:\App\" both give "C:\App\Ferroview"; an empty directory gives just
  // "Ferroview", without a leading backslash.
  if (!value->empty() && value->back() != '\\') *value += '\\';
  *value += "Ferroview";
  return true;
}

bool SysDir(const Expansion&, std::string* value) { return SystemDirectory(value); }

bool WinDrive(const Expansion&, std::string* value) {
  if (!WindowsDirectory(value)) return false;
  const size_t colon = value->find(':');
  // "C:\Windows" becomes "C:"; a path without a colon is kept whole.
  if (colon != std::string::npos) value->erase(colon + 1);
  return true;
}

bool TempDir(const Expansion&, std::string* value) {
  char buffer[kPathVariableValueSize] = {};
  std::string path;
  // Windows returns this path with a trailing backslash, which is removed below so that
  // "$TEMPDIR$\x" does not get two.
  if (!FromDirectoryQuery(::GetTempPathA(kPathVariableValueSize, buffer), buffer, &path)) {
    return false;
  }
  *value = WithoutTrailingBackslash(path);
  return true;
}

bool Organization(const Expansion& e, std::string* value) {
  *value = e.context.Organization;
  return true;
}

bool UserDir(const Expansion& e, std::string* value) {
  *value = WithoutTrailingBackslash(e.context.UserDir);
  return true;
}

bool ProfileDir(const Expansion& e, std::string* value) {
  *value = WithoutTrailingBackslash(e.context.ProfileDir);
  return true;
}

bool UserWinAppData(const Expansion&, std::string* value) {
  *value = FolderOrWindowsDrive(ShellFolder("AppData"));
  return true;
}

bool AllUserWinAppData(const Expansion&, std::string* value) {
  std::string folder;
  if (IsWindows9x()) {
    folder = ShellFolder("AppData");
  } else {
    folder = ShellFolder("Common AppData");
    // NT has three steps: the registry value, the folder beside the start menu, which may be
    // created here, and finally the Windows drive.
    if (folder.empty()) folder = AllUsersAppDataBesideStartMenu();
  }
  *value = FolderOrWindowsDrive(folder);
  return true;
}

bool Desktop(const Expansion&, std::string* value) {
  *value = ShellFolder("Desktop");
  return true;
}

bool AllUserDesktop(const Expansion&, std::string* value) {
  *value = AllUsersShellFolder("Common Desktop", "Desktop");
  return true;
}

bool StartMenu(const Expansion&, std::string* value) {
  *value = ShellFolder("Start Menu");
  return true;
}

bool StartMenuPrograms(const Expansion&, std::string* value) {
  *value = ShellFolder("Programs");
  return true;
}

bool AllUserStartMenu(const Expansion&, std::string* value) {
  *value = AllUsersShellFolder("Common Start Menu", "Start Menu");
  return true;
}

bool AllUserStartMenuPrograms(const Expansion&, std::string* value) {
  *value = AllUsersShellFolder("Common Programs", "Programs");
  return true;
}

bool MyDocuments(const Expansion&, std::string* value) {
  char buffer[kPathVariableValueSize] = {};
  // FALSE asks Windows not to create the folder. A failed lookup gives an empty value, so the
  // placeholder disappears.
  if (!::SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_PERSONAL, FALSE)) buffer[0] = '\0';
  *value = buffer;
  return true;
}

struct Placeholder {
  // Both dollar signs are part of the name, so $APPDIR$ does not match inside $APPDIR_SHORTNAME$.
  const char* name;
  ValueFunction value;
};

// The order is part of the contract: see ExpandPathVariables.
constexpr Placeholder kPlaceholders[] = {
    {"$LANGUAGE_EXTENSION$", LanguageExtension},
    {"$DOT_LANGUAGECODE_DOT$", DotLanguageCodeDot},
    {"$LANGUAGE_CODE$", LanguageCode},
    {"$PROGRAMFILES$", ProgramFiles},
    {"$WEXLORPATH$", WexlorPath},
    {"$RUNDLL32PATH$", Rundll32Path},
    {"$FATUSERDIR$", FatUserDir},
    {kFatHomeDir, FatHomeDir},
    {"$FATORTHINHOMEDIR$", FatOrThinHomeDir},
    {"$USERNAME$", UserName},
    {kAppDirPlaceholder, AppDir},
    {"$APPDIR_SHORTNAME$", AppDirShortName},
    {"$FERROHOMEDIR$", FerroHomeDir},
    {"$SYSDIR$", SysDir},
    {"$WINDRIVE$", WinDrive},
    {"$TEMPDIR$", TempDir},
    {"$ORGANIZATION$", Organization},
    {"$USERDIR$", UserDir},
    {"$PROFILEDIR$", ProfileDir},
    {"$USERWINAPPDATA$", UserWinAppData},
    {"$ALLUSERWINAPPDATA$", AllUserWinAppData},
    {"$DESKTOP$", Desktop},
    {"$ALLUSER-DESKTOP$", AllUserDesktop},
    {"$STARTMENU$", StartMenu},
    {"$STARTMENU-PROGRAMS$", StartMenuPrograms},
    {"$ALLUSER-STARTMENU$", AllUserStartMenu},
    {"$ALLUSER-STARTMENU-PROGRAMS$", AllUserStartMenuPrograms},
    {"$MYDOCUMENTS$", MyDocuments},
};

// Replaces the occurrence of `name` at `at` and every later one; inserted
// values are not searched again.
void ReplaceFrom(std::string* text, size_t at, const std::string& name, const std::string& value) {
  // The search resumes behind the inserted value; otherwise a value containing its own placeholder
  // would loop forever.
  for (; at != std::string::npos; at = text->find(name, at)) {
    text->replace(at, name.size(), value);
    at += value.size();
  }
}

void ExpandEnvironment(std::string* text) {
  // NOTE: Wine answers texts near or over 32K characters with a wrong length
  // or not at all.
  if (text->size() >= kEnvironmentSourceLimit) return;
  char buffer[kEnvironmentExpansionSize] = {};
  const DWORD length = ::ExpandEnvironmentStringsA(text->c_str(), buffer, kEnvironmentExpansionSize);
  // The returned length counts the NUL, so a result equal to the buffer size still fits; a larger
  // one is the size needed, and the text stays as it was.
  if (length == 0 || length > kEnvironmentExpansionSize) return;
  // An expansion to nothing also leaves the text unchanged.
  if (buffer[0]) text->assign(buffer);
}

void Expand(const Expansion& expansion, std::string* text) {
  // This runs before the placeholders, so a variable's value may contain placeholders, but a
  // %NAME% inside a placeholder's value is not expanded.
  ExpandEnvironment(text);
  for (const Placeholder& placeholder : kPlaceholders) {
    const std::string name = placeholder.name;
    const size_t at = text->find(name);
    // Besides saving registry and disk queries, this keeps $ALLUSERWINAPPDATA$ from creating a
    // folder for a text that does not use it.
    if (at == std::string::npos) continue;
    std::string value;
    // An Organization of "$USERDIR$" is expanded further, since that entry comes later in the
    // table; one of "$APPDIR$" stays as it is, since its turn has passed.
    if (placeholder.value(expansion, &value)) ReplaceFrom(text, at, name, value);
  }
}

}  // namespace

void ExpandPathVariables(const PathVariableContext& context, std::string* text) {
  Expand(Expansion{context, false}, text);
}

}  // namespace common
