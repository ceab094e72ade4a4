#include "framework/message_box.h"

#include <utility>

namespace fw {
namespace {

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

}  // namespace

int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  if (Hook()) return Hook()(text, caption, type);
  return ::MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}

void SetMessageBoxHookForTesting(MessageBoxHook hook) { Hook() = std::move(hook); }

}  // namespace fw
