// Message boxes, with one seam so that tests answer instead of a user.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

namespace fw {

// Shows a message box (no owner when `owner` is null) and returns the button
// that closed it, or what the test hook answers.
int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);

// Tests only: every later message box goes to `hook` instead of the screen,
// with the owner it would have had. An empty hook restores the real box.
using OwnedMessageBoxHook =
    std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT type)>;
void SetMessageBoxHookForTesting(OwnedMessageBoxHook hook);
// The same for a hook that does not ask for the owner.
using MessageBoxHook = std::function<int(const std::string& text, const std::string& caption, UINT type)>;
void SetMessageBoxHookForTesting(MessageBoxHook hook);
void SetMessageBoxHookForTesting(std::nullptr_t);

}  // namespace fw
