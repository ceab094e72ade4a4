/*
 * Writes file-type associations to the registry and settles what a product's records may claim of
 * them. RegisterOrdinaryFileType checks both names, creates or opens the extension key and writes
 * the type's keys. Its result is the input of RecordTypeRegistration, which names the extension in
 * the record just when the key was newly made. MarkClassSafeToOpen works apart from these and sets
 * one value on a class.
 */
#include "common/file_types.h"

#include <shlobj.h>

#include "common/install_records.h"
#include "common/key_names.h"
#include "common/registry_paths.h"
#include "common/removal_rules.h"
#include "framework/reg_key.h"
#include "framework/strings.h"

namespace common {
namespace {

// Creates or opens `path` below `parent` and sets its default value.
void SetDefaultValue(HKEY parent, const std::string& path, const std::string& value) {
  fw::RegKey key;
  if (FAILED(key.Create(parent, path))) return;
  key.WriteString("", value, false);
}

}  // namespace

void WriteTypeCommand(HKEY classes, const std::string& type_name, const std::string& program,
                      const std::string& argument_text, const std::string& description,
                      const std::string& icon_text) {
  // All four values are written before the notice at the end, so a shell that reacts to it finds
  // the whole association.
  SetDefaultValue(classes, type_name + "\\shell", "open");
  SetDefaultValue(classes, type_name + "\\shell\\open\\command", program + " " + argument_text);
  SetDefaultValue(classes, type_name, description);
  SetDefaultValue(classes, type_name + "\\DefaultIcon", icon_text);
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

bool IsRegistrableClassName(const std::string& name) {
  return IsSingleKeyName(name, false) && !IsSharedClassKey(name);
}

HRESULT CreateClassKey(HKEY classes, const std::string& name, fw::RegKey* key) {
  // Opening first is what tells an existing key from a new one; the S_FALSE reaches the product's
  // record, which then does not claim the extension.
  if (SUCCEEDED(key->Open(classes, name, KEY_READ | KEY_WRITE))) return S_FALSE;
  return key->Create(classes, name);
}

HRESULT RegisterOrdinaryFileType(HKEY classes, const std::string& type_name,
                                 const std::string& extension, const std::string& description,
                                 const std::string& icon_file, int icon_index,
                                 const std::string& application,
                                 const std::string& argument_param) {
  // Both names are checked before the first write, so one bad name leaves the registry as it was.
  if (!IsRegistrableClassName(type_name) || !IsRegistrableClassName(extension)) {
    return E_INVALIDARG;
  }
  std::string icon_text;
  fw::RegKey extension_key;
  const HRESULT created = CreateClassKey(classes, extension, &extension_key);
  if (SUCCEEDED(created)) {
    extension_key.WriteString("", type_name, false);
    icon_text = fw::FormatText("%s,%d", icon_file.c_str(), icon_index);
  }
  // The leading blank adds to the one WriteTypeCommand inserts: "app.exe" without a parameter
  // yields "app.exe", two blanks and "%1".
  const std::string argument_text = argument_param.empty() ? " %1" : " " + argument_param;
  WriteTypeCommand(classes, type_name, application, argument_text, description, icon_text);
  return created == S_FALSE ? S_FALSE : S_OK;
}

void RecordTypeRegistration(HKEY root, const std::string& product, const std::string& type_name,
                            const std::string& extension, HRESULT registered) {
  if (FAILED(registered)) return;
  // On a repeated run the extension key exists because the earlier run made it. Recording "" now
  // would wipe out the extension noted then, so a record already there is kept.
  if (registered == S_FALSE) {
    fw::RegKey records;
    if (SUCCEEDED(records.Open(root, FileTypesKeyPath(product), KEY_READ)) &&
        records.HasValue(type_name)) {
      return;
    }
  }
  RecordFileType(root, product, type_name, registered == S_OK ? extension : "");
}

int MarkClassSafeToOpen(HKEY root, const std::string& class_name) {
  fw::RegKey classes;
  if (FAILED(OpenClassesKey(root, KEY_ALL_ACCESS, &classes))) return 0;
  fw::RegKey class_key;
  // Create also opens a class key that exists, so its other values stay in place.
  if (FAILED(class_key.Create(classes.get(), class_name, KEY_ALL_ACCESS))) return 0;
  static const BYTE kEditFlags[4] = {0x00, 0x00, 0x01, 0x00};
  return SUCCEEDED(class_key.WriteBytes("EditFlags", REG_BINARY, kEditFlags, sizeof(kEditFlags)))
             ? 1
             : 0;
}

}  // namespace common
