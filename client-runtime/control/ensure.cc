#include "control/ensure.h"

#include "framework/message_wait.h"
#include "framework/strings.h"
#include "resources/resource_ids.h"

namespace wexlor {

namespace {

constexpr char kUnknownError[] = "<Unknown Error>";

// The module that holds this code: the runtime DLL, or a test's program.
HMODULE RuntimeModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&RuntimeModule), &module);
  return module;
}

}  // namespace

bool LocalAssemblyPath(const DeploymentSettings& settings, std::string* path) {
  const size_t slash = settings.DeploymentAssemblyURL.rfind('/');
  if (slash == std::string::npos) return false;
  *path = settings.ApplicationPath;
  if (!path->empty() && path->back() != '\\') *path += '\\';
  *path += settings.DeploymentAssemblyURL.substr(slash + 1);
  return true;
}

std::string ComputeProfileDir(const std::string& user_directory) {
  std::string rest = user_directory;
  if (!rest.empty() && rest.back() == '\\') rest.pop_back();
  const size_t backslash = rest.rfind('\\');
  if (backslash == std::string::npos) return rest;
  return rest.substr(0, backslash) + "\\Profile";
}

std::string DescribeError(long code) {
  const DWORD error = code == -1 ? ::GetLastError() : static_cast<DWORD>(code);
  std::string text;
  if (error < 5000 || error > 5999) {
    text = fw::SystemErrorText(error);
  } else if (HMODULE module = RuntimeModule()) {
    text = fw::MessageTableText(module, error);
  }
  return text.empty() ? kUnknownError : text;
}

std::string BuildErrorText(UINT message_id, const std::string* argument, long error_code) {
  std::string detail;
  if (error_code != kNoUnderlyingError) {
    detail = fw::FormatResourceString(IDS_ERROR_DETAIL, {DescribeError(error_code)});
  }
  std::string text = argument ? fw::FormatResourceString(message_id, {*argument})
                              : fw::LoadResourceString(message_id);
  if (!detail.empty()) text += "\n\n" + detail;
  return text;
}

void SplitEnsureEntry(const std::string& entry, std::string* object, std::string* version) {
  const size_t star = entry.find('*');
  *object = entry.substr(0, star);
  *version = star == std::string::npos ? std::string() : entry.substr(star + 1);
}

void WaitForInstallation(const std::function<bool()>& finished) {
  fw::PumpMessagesUntil(finished, INFINITE, fw::IsClosingMessage);
}

}  // namespace wexlor
