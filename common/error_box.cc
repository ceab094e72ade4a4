/*
 * Joins the caller's text and the system's wording into one message: "Cannot open" with error 5
 * gives two lines, with error 0 just the caller's own.
 */
#include "common/error_box.h"

#include "framework/message_box.h"
#include "framework/strings.h"

namespace common {

void ShowSystemErrorBox(DWORD error, const std::string& text) {
  std::string message = text;
  if (message.empty() && error == 0) message = "Unknown Error";
  if (error != 0) {
    const std::string system_text = fw::SystemErrorText(error);
    if (!system_text.empty()) {
      if (!text.empty()) message += "\n";
      message += system_text;
    }
  }
  fw::ShowMessageBox(nullptr, message, "Error", MB_ICONERROR | MB_OK);
}

}  // namespace common
