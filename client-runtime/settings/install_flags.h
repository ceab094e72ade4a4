// The bits of an install's flags, as the control, RemoteObject, the install
// thread and the package handler exchange them, and the root they name.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace wexlor {

inline constexpr DWORD kInstallPerUser = 1;
inline constexpr DWORD kInstallAllUsers = 2;  // product root HKEY_LOCAL_MACHINE
inline constexpr DWORD kPromptForUserPath = 4;
inline constexpr DWORD kPromptForApplicationPath = 8;

// The product's registry root: HKEY_LOCAL_MACHINE with kInstallAllUsers,
// else HKEY_CURRENT_USER.
inline HKEY ProductRoot(DWORD install_flags) {
  return (install_flags & kInstallAllUsers) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Class context of the runtime's and package handler's objects: in-process
// server or handler, local or remote server.
inline constexpr DWORD kObjectContext = CLSCTX_ALL;

}  // namespace wexlor
