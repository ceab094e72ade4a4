// The install records under Software\Corvane\VOXL\<product>: what an unpack
// run and the control's script methods installed, for lookup and uninstall.
// Strings are written as REG_SZ without a terminating NUL; readers accept both.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace common {

inline constexpr char kRecordRoot[] = "Software\\Corvane\\VOXL";
inline constexpr DWORD kComponentNameSize = 520;  // default value read by ListInstalledComponents
inline constexpr int kReplaceTypeNeverWritten = 6;
// The record keys below a product's key.
inline constexpr const char* kRecordKeyNames[] = {"Installed Components", "Registry Entries",
                                                  "Directories", "Files", "File Types"};

// Software\Corvane\VOXL, plus "\<product>" when `product` is not empty.
std::string RecordRootPath(const std::string& product);
// The record root path followed by "\Installed Components", "\Registry
// Entries", "\Directories", "\Files" or "\File Types".
std::string ComponentsKeyPath(const std::string& product);
std::string RegistryEntriesKeyPath(const std::string& product);
std::string DirectoriesKeyPath(const std::string& product);
std::string FilesKeyPath(const std::string& product);
std::string FileTypesKeyPath(const std::string& product);

// Writes the subkey `Installed Components\<C>` of `product` under
// HKEY_CURRENT_USER when `per_user`, else HKEY_LOCAL_MACHINE. C is `clsid`
// when not empty, else `expanded_section_name` (the section name with its path
// variables expanded); the default value keeps `section_name` as written.
// Sets Version, the default value, FileName, Destination, then
// FileWasInstalledByDeployment "1" unless `replace_type` is 6 and
// FileWasSelfRegistered "1" when `self_registered`. Other values stay.
// Best effort: failures are skipped silently.
void RecordInstalledFile(const std::string& product, const std::string& clsid,
                         const std::string& section_name, const std::string& destination,
                         bool self_registered, bool per_user,
                         const std::string& component_version, int replace_type,
                         const std::string& expanded_section_name);

// Creates or opens `record_key_path` under `root` with full access and sets
// one REG_SZ value (no NUL). Returns false when the key or value could not be
// written; callers skip the record silently.
bool WriteRecordValue(HKEY root, const std::string& record_key_path,
                      const std::string& value_name, const std::string& data);

// "<regroot>\<key>\<name>", plus "*" when `recursive`: the value name of a
// `Registry Entries` record, each part as written in the manifest.
std::string RegistryEntryRecordName(const std::string& regroot, const std::string& key,
                                    const std::string& name, bool recursive);

// The four value records; each is WriteRecordValue on its record key.
// Registry Entries: name from RegistryEntryRecordName, data the value as text.
bool RecordRegistryEntry(HKEY root, const std::string& product, const std::string& regroot,
                         const std::string& key, const std::string& name, bool recursive,
                         const std::string& data);
// Directories: the path, plus "\*" when `recursive`; empty data.
bool RecordDirectory(HKEY root, const std::string& product, const std::string& path,
                     bool recursive);
// Files: the path of a file to delete at removal (a shortcut, or a file of
// a wildcard section); empty data.
bool RecordFile(HKEY root, const std::string& product, const std::string& path);
// Files: the shortcut file path; RecordFile.
bool RecordShortcut(HKEY root, const std::string& product, const std::string& path);
// File Types: the file type name (or an extension), data its extension (or the
// application that opens it).
bool RecordFileType(HKEY root, const std::string& product, const std::string& name,
                    const std::string& data);

// Appends the default value (at most kComponentNameSize bytes; "" when it
// cannot be read) of every subkey of ComponentsKeyPath(product), first under
// HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE, in enumeration order.
void ListInstalledComponents(const std::string& product, std::vector<std::string>* list);

}  // namespace common
