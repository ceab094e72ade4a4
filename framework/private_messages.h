// Every private message of our windows and threads, each with a number of its
// own: one thread's queue may hold those of several layers at once.
#pragma once

#include <windows.h>

namespace fw {

// EventSocket's window: a socket's network event, and its own notification.
inline constexpr UINT kSocketEventMessage = WM_APP + 0x7F0;
inline constexpr UINT kSocketNotifyMessage = WM_APP + 0x7F1;

// The deployment control's window answers it with a "Cancelled" message box.
inline constexpr UINT kCancelledMessage = WM_APP + 1;

// Posted to a transfer job's thread when a transfer ends, so that its message
// loop wakes and its idle handling runs.
inline constexpr UINT kWininetChunkMessage = WM_APP + 2;

// Posted to the packaging progress dialog after new progress was stored.
inline constexpr UINT kPackagingUpdateMessage = WM_APP + 3;

namespace private_messages_detail {
inline constexpr UINT kAll[] = {kSocketEventMessage, kSocketNotifyMessage, kCancelledMessage,
                                kWininetChunkMessage, kPackagingUpdateMessage};
constexpr bool AllDistinct() {
  for (size_t i = 0; i < sizeof(kAll) / sizeof(kAll[0]); ++i)
    for (size_t j = i + 1; j < sizeof(kAll) / sizeof(kAll[0]); ++j)
      if (kAll[i] == kAll[j]) return false;
  return true;
}
static_assert(AllDistinct(), "two private messages share a number");
}  // namespace private_messages_detail

}  // namespace fw
