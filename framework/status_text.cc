#include "framework/status_text.h"

#include "framework/strings.h"

namespace fw {
namespace {

// The module that holds this code: a DLL, or a test's program.
HMODULE CodeModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&CodeModule), &module);
  return module;
}

}  // namespace

std::string DescribeError(long error) {
  const DWORD code = error == kLastError ? ::GetLastError() : static_cast<DWORD>(error);
  std::string text;
  if (code < 5000 || code > 5999) {
    text = SystemErrorText(code);
  } else if (HMODULE module = CodeModule()) {
    text = MessageTableText(module, code);
  }
  return text.empty() ? "<Unknown Error>" : text;
}

std::string StatusText(UINT message_id, std::initializer_list<std::string> arguments, long error) {
  // The detail first: loading strings may change the last error.
  std::string detail;
  if (error != kNoSystemError) {
    detail = FormatResourceString(kStatusDetailString, {DescribeError(error)});
  }
  std::string text = arguments.size() == 0 ? LoadResourceString(message_id)
                                           : FormatResourceString(message_id, arguments);
  if (!detail.empty()) text += "\n\n" + detail;
  return text;
}

}  // namespace fw
