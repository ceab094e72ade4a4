// The texts of status codes: the code's string with its arguments, then a
// line that describes the system error behind it.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

namespace fw {

// An error code that stands for no error behind the status: no detail line.
inline constexpr long kNoSystemError = 5000;
// An error code that stands for the thread's last error.
inline constexpr long kLastError = -1;
// The string of the detail line ("%s": the error's description), the same id
// in every module.
inline constexpr UINT kStatusDetailString = 6000;

// The text of `error`: kLastError stands for the last error; 5000 to 5999
// come from the message table of the module that holds this code, others
// from the system's; "<Unknown Error>" when there is none.
std::string DescribeError(long error);

// String `message_id` with its "%s" replaced by `arguments` (as it is when
// there are none), then, unless `error` is kNoSystemError, "\n\n" and string
// kStatusDetailString with the error's description.
std::string StatusText(UINT message_id, std::initializer_list<std::string> arguments, long error);

}  // namespace fw
