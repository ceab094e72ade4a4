// Move-only owners of Win32 handles, one traits struct per kind.
#pragma once

#include <windows.h>

#include <utility>

namespace fw {

// Owns one resource of type T; Traits supplies Invalid(), Valid() and Close().
template <typename T, typename Traits>
class UniqueResource {
 public:
  UniqueResource() = default;
  explicit UniqueResource(T value) : value_(value) {}
  ~UniqueResource() { reset(); }

  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  T get() const { return value_; }
  explicit operator bool() const { return Traits::Valid(value_); }

  // Closes the current resource (keeping the last error) and takes `value`.
  void reset(T value = Traits::Invalid()) {
    if (Traits::Valid(value_)) {
      const DWORD error = ::GetLastError();
      Traits::Close(value_);
      ::SetLastError(error);
    }
    value_ = value;
  }

  [[nodiscard]] T release() {
    T value = value_;
    value_ = Traits::Invalid();
    return value;
  }

  // For out-parameters: closes the current resource first.
  T* put() {
    reset();
    return &value_;
  }

 private:
  T value_ = Traits::Invalid();
};

// Traits of a handle that is invalid when null and closed by `close`.
template <typename T, auto close>
struct NullHandleTraits {
  static T Invalid() { return nullptr; }
  static bool Valid(T handle) { return handle != nullptr; }
  static void Close(T handle) { close(handle); }
};

struct KernelHandleTraits {
  static HANDLE Invalid() { return nullptr; }
  static bool Valid(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::CloseHandle(h); }
};
using UniqueHandle = UniqueResource<HANDLE, KernelHandleTraits>;

struct RegKeyTraits {
  static HKEY Invalid() { return nullptr; }
  static bool Valid(HKEY h) { return h != nullptr; }
  static void Close(HKEY h) { ::RegCloseKey(h); }
};
using UniqueHkey = UniqueResource<HKEY, RegKeyTraits>;

struct LibraryTraits {
  static HMODULE Invalid() { return nullptr; }
  static bool Valid(HMODULE h) { return h != nullptr; }
  static void Close(HMODULE h) { ::FreeLibrary(h); }
};
using UniqueLibrary = UniqueResource<HMODULE, LibraryTraits>;

struct FindTraits {
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::FindClose(h); }
};
using UniqueFind = UniqueResource<HANDLE, FindTraits>;

struct MappedViewTraits {
  static void* Invalid() { return nullptr; }
  static bool Valid(void* p) { return p != nullptr; }
  static void Close(void* p) { ::UnmapViewOfFile(p); }
};
using UniqueMappedView = UniqueResource<void*, MappedViewTraits>;

// NOTE: destroy on the thread that created the window.
struct WindowTraits {
  static HWND Invalid() { return nullptr; }
  static bool Valid(HWND h) { return h != nullptr; }
  static void Close(HWND h) { ::DestroyWindow(h); }
};
using UniqueWindow = UniqueResource<HWND, WindowTraits>;

}  // namespace fw
