// The page's script: JScript run by the system's script engine, with the
// page's objects as named items.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <functional>
#include <string>
#include <vector>

namespace page_host {

struct NamedItem {
  std::wstring name;
  IUnknown* object;  // borrowed for the run
};

// Runs `code` to its end. Returns false after a script error, which
// `report` receives as one line of text.
bool RunPageScript(const std::wstring& code, const std::vector<NamedItem>& items, HWND window,
                   const std::function<void(const std::string&)>& report);

}  // namespace page_host
