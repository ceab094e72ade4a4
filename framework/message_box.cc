/*
 * Sends message boxes to a test hook when one is set, otherwise to MessageBoxA; hooks without an
 * owner are adapted.
 */
#include "framework/message_box.h"

#include <utility>

#include "framework/test_seam.h"

namespace fw {
namespace {

TestSeam<OwnedMessageBoxHook>& Hook() {
  static TestSeam<OwnedMessageBoxHook> hook;
  return hook;
}

}  // namespace

int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  if (const OwnedMessageBoxHook hook = Hook().Get()) return hook(owner, text, caption, type);
  return ::MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}

void SetMessageBoxHookForTesting(OwnedMessageBoxHook hook) { Hook().Set(std::move(hook)); }

void SetMessageBoxHookForTesting(MessageBoxHook hook) {
  // Wrapping an empty hook would give a non-empty one that throws when called.
  if (!hook) return Hook().Set(nullptr);
  Hook().Set([hook = std::move(hook)](HWND, const std::string& text, const std::string& caption, UINT type) {
    return hook(text, caption, type);
  });
}

// Without this overload a plain nullptr would be ambiguous between the two others.
void SetMessageBoxHookForTesting(std::nullptr_t) { Hook().Set(nullptr); }

}  // namespace fw
