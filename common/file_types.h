// File-type associations under Software\Classes of an install root, and the
// mark that lets a class open without a download prompt. Best effort: write
// failures skip the values below and are not reported.
#pragma once

#include <windows.h>

#include <string>

#include "framework/reg_key.h"

namespace common {

// Under the open classes key sets the default values of "<type>\shell"
// ("open"), "<type>\shell\open\command" (program, a blank and
// `argument_text`), "<type>" (description) and "<type>\DefaultIcon"
// (`icon_text`); then tells the shell that associations changed.
void WriteTypeCommand(HKEY classes, const std::string& type_name, const std::string& program,
                      const std::string& argument_text, const std::string& description,
                      const std::string& icon_text);

// True for a type name or extension that may be registered and later
// removed: one key name (common/key_names.h) that no other program shares.
bool IsRegistrableClassName(const std::string& name);

// Creates the key `name` below `classes` into `key`: S_OK when it was made
// now, S_FALSE when it existed before, else the failure.
HRESULT CreateClassKey(HKEY classes, const std::string& name, fw::RegKey* key);

// Associates `extension` (as given, no dot added) with `type_name` and makes
// "open" run `application` followed by " <argument_param>", or " %1" when
// that is empty. The icon is "<icon_file>,<icon_index>", empty when the
// extension key cannot be created. E_INVALIDARG, with nothing written, when
// either name is not registrable; else S_OK when the extension key was
// created, S_FALSE when it existed before (its record must not delete it).
HRESULT RegisterOrdinaryFileType(HKEY classes, const std::string& type_name,
                                 const std::string& extension, const std::string& description,
                                 const std::string& icon_file, int icon_index,
                                 const std::string& application,
                                 const std::string& argument_param);

// Records in the product's File Types key the type `type_name` with the
// `extension` its registration answered `registered` for: an extension
// created now is recorded, one that existed before is not (data ""), and a
// record an earlier run of the product wrote for the type stays as it is.
void RecordTypeRegistration(HKEY root, const std::string& product, const std::string& type_name,
                            const std::string& extension, HRESULT registered);

// Sets "EditFlags" (REG_BINARY 00 00 01 00) on Software\Classes\<class_name>
// under `root`, creating the class key. 1 when written, else 0.
int MarkClassSafeToOpen(HKEY root, const std::string& class_name);

}  // namespace common
