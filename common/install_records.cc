/*
 * Builds the registry paths of a product's install records, and writes and lists the records below
 * them. A component record is a subkey with several values, while the other kinds are single named
 * values that share one write helper. The component writer picks its root from a flag, the value
 * records take theirs from the caller, and listing looks under both roots.
 */
#include "common/install_records.h"

#include "common/file_paths.h"
#include "framework/reg_key.h"

namespace common {
namespace {

constexpr char kDefaultValue[] = "";
constexpr char kInstalledFlag[] = "1";

// For product "Demo" and "Files" this gives "Software\Corvane\VOXL\Demo\Files"; an empty product
// drops the "\Demo" part.
std::string RecordKeyPath(const std::string& product, const char* record_key) {
  return RecordRootPath(product) + "\\" + record_key;
}

void AppendComponentNames(HKEY root, const std::string& product, std::vector<std::string>* list) {
  fw::RegKey components;
  // A root without the key adds nothing, so the caller can simply go on to the next root.
  if (FAILED(components.Open(root, ComponentsKeyPath(product), KEY_READ))) return;
  std::string name;
  // The first index that fails ends the list. Deleting subkeys inside this loop would shift the
  // later ones down and skip some.
  for (DWORD index = 0; SUCCEEDED(components.EnumSubkey(index, &name)); ++index) {
    fw::RegKey component;
    std::string text;
    // A subkey that cannot be opened still adds an empty entry, so the list keeps one entry per
    // enumerated subkey.
    if (SUCCEEDED(component.Open(components.get(), name, KEY_QUERY_VALUE))) {
      component.ReadString(kDefaultValue, &text);
    }
    // A text of 520 bytes or more is cut to 519, which leaves room for a terminator in a buffer of
    // 520.
    if (text.size() >= kComponentNameSize) text.resize(kComponentNameSize - 1);
    list->push_back(text);
  }
}

}  // namespace

std::string RecordRootPath(const std::string& product) {
  return product.empty() ? std::string(kRecordRoot) : std::string(kRecordRoot) + "\\" + product;
}

std::string ComponentsKeyPath(const std::string& product) {
  return RecordKeyPath(product, "Installed Components");
}
std::string RegistryEntriesKeyPath(const std::string& product) {
  return RecordKeyPath(product, "Registry Entries");
}
std::string DirectoriesKeyPath(const std::string& product) {
  return RecordKeyPath(product, "Directories");
}
std::string FilesKeyPath(const std::string& product) { return RecordKeyPath(product, "Files"); }
std::string FileTypesKeyPath(const std::string& product) {
  return RecordKeyPath(product, "File Types");
}

void RecordInstalledFile(const std::string& product, const std::string& clsid,
                         const std::string& section_name, const std::string& destination,
                         bool self_registered, bool per_user,
                         const std::string& component_version, int replace_type,
                         const std::string& expanded_section_name) {
  const HKEY root = per_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  fw::RegKey components;
  if (FAILED(components.Create(root, ComponentsKeyPath(product), KEY_WRITE))) return;
  fw::RegKey component;
  // This name identifies the record: installing the same component again under the same root
  // reopens its key and overwrites the values.
  if (FAILED(component.Create(components.get(), clsid.empty() ? expanded_section_name : clsid,
                              KEY_WRITE))) {
    return;
  }
  component.WriteString("Version", component_version, false);
  component.WriteString(kDefaultValue, section_name, false);
  component.WriteString("FileName", common::FileNamePart(destination), false);
  component.WriteString("Destination", destination, false);
  // The flag is set here but not cleared, so one from an earlier run survives a later run with
  // type 6.
  if (replace_type != kReplaceTypeNeverWritten) {
    component.WriteString("FileWasInstalledByDeployment", kInstalledFlag, false);
  }
  if (self_registered) component.WriteString("FileWasSelfRegistered", kInstalledFlag, false);
}

bool WriteRecordValue(HKEY root, const std::string& record_key_path,
                      const std::string& value_name, const std::string& data) {
  fw::RegKey key;
  // One result covers both steps: false may mean that the key exists by now but its value was not
  // written.
  return SUCCEEDED(key.Create(root, record_key_path, KEY_ALL_ACCESS)) &&
         SUCCEEDED(key.WriteString(value_name, data, false));
}

std::string RegistryEntryRecordName(const std::string& regroot, const std::string& key,
                                    const std::string& name, bool recursive) {
  // "HKCU", "Software\Demo" and "Path" give "HKCU\Software\Demo\Path", or
  // "HKCU\Software\Demo\Path*" when recursive.
  return regroot + "\\" + key + "\\" + name + (recursive ? "*" : "");
}

bool RecordRegistryEntry(HKEY root, const std::string& product, const std::string& regroot,
                         const std::string& key, const std::string& name, bool recursive,
                         const std::string& data) {
  return WriteRecordValue(root, RegistryEntriesKeyPath(product),
                          RegistryEntryRecordName(regroot, key, name, recursive), data);
}

bool RecordDirectory(HKEY root, const std::string& product, const std::string& path,
                     bool recursive) {
  // A registry value name, unlike a key name, may contain backslashes, so a whole path fits in one
  // name.
  return WriteRecordValue(root, DirectoriesKeyPath(product), recursive ? path + "\\*" : path, "");
}

bool RecordFile(HKEY root, const std::string& product, const std::string& path) {
  // The path is the value's name, so recording the same file twice leaves one record.
  return WriteRecordValue(root, FilesKeyPath(product), path, "");
}

bool RecordShortcut(HKEY root, const std::string& product, const std::string& path) {
  return RecordFile(root, product, path);
}

bool RecordFileType(HKEY root, const std::string& product, const std::string& name,
                    const std::string& data) {
  return WriteRecordValue(root, FileTypesKeyPath(product), name, data);
}

void ListInstalledComponents(const std::string& product, std::vector<std::string>* list) {
  // The list is not cleared first, and a component recorded under both roots appears twice.
  AppendComponentNames(HKEY_CURRENT_USER, product, list);
  AppendComponentNames(HKEY_LOCAL_MACHINE, product, list);
}

}  // namespace common
