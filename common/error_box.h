// The hard-error box of both DLLs: a caller's text and the system's message.
#pragma once

#include <windows.h>

#include <string>

namespace common {

// Shows `text` ("Unknown Error" when empty and `error` is 0) followed by a line
// break and the system's message for a nonzero `error`, in an ownerless
// message box with caption "Error", error icon and OK button.
void ShowSystemErrorBox(DWORD error, const std::string& text);

}  // namespace common
