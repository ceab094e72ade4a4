// File-type associations under Software\Classes of an install root, and the
// mark that lets a class open without a download prompt. Best effort: write
// failures skip the values below and are not reported.
#pragma once

#include <windows.h>

#include <string>

namespace common {

// Under the open classes key sets the default values of "<type>\shell"
// ("open"), "<type>\shell\open\command" (program, a blank and
// `argument_text`), "<type>" (description) and "<type>\DefaultIcon"
// (`icon_text`); then tells the shell that associations changed.
void WriteTypeCommand(HKEY classes, const std::string& type_name, const std::string& program,
                      const std::string& argument_text, const std::string& description,
                      const std::string& icon_text);

// Associates `extension` (as given, no dot added) with `type_name` and makes
// "open" run `application` followed by " <argument_param>", or " %1" when
// that is empty. The icon is "<icon_file>,<icon_index>", empty when the
// extension key cannot be created.
void RegisterOrdinaryFileType(HKEY classes, const std::string& type_name,
                             const std::string& extension, const std::string& description,
                             const std::string& icon_file, int icon_index,
                             const std::string& application, const std::string& argument_param);

// Sets "EditFlags" (REG_BINARY 00 00 01 00) on Software\Classes\<class_name>
// under `root`, creating the class key. 1 when written, else 0.
int MarkClassSafeToOpen(HKEY root, const std::string& class_name);

}  // namespace common
