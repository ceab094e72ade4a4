#include "framework/message_box.h"

#include <utility>

#include "framework/test_seam.h"

namespace fw {
namespace {

TestSeam<MessageBoxHook>& Hook() {
  static TestSeam<MessageBoxHook> hook;
  return hook;
}

}  // namespace

int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  if (const MessageBoxHook hook = Hook().Get()) return hook(text, caption, type);
  return ::MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}

void SetMessageBoxHookForTesting(MessageBoxHook hook) { Hook().Set(std::move(hook)); }

}  // namespace fw
