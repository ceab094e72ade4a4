// Reference-counted owner of a COM interface pointer.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <utility>

namespace fw {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adds a reference to `p`.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~ComPtr() { reset(); }

  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // Takes over `p` without adding a reference.
  void attach(T* p) {
    reset();
    p_ = p;
  }
  // Hands the reference to the caller and leaves this empty.
  [[nodiscard]] T* detach() { return std::exchange(p_, nullptr); }
  // For out-parameters: releases the current pointer first.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  // QueryInterface for U into `out`.
  template <typename U>
  HRESULT Query(ComPtr<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(__uuidof(U), out->put_void());
  }

 private:
  T* p_ = nullptr;
};

}  // namespace fw
