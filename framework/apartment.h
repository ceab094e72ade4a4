// COM apartments for a thread.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace fw {

// A single-threaded apartment for the calling thread while it lives; left
// again only when this object entered it (or entered it once more).
class ApartmentScope {
 public:
  ApartmentScope() : initialized_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ApartmentScope() {
    if (initialized_) ::CoUninitialize();
  }
  ApartmentScope(const ApartmentScope&) = delete;
  ApartmentScope& operator=(const ApartmentScope&) = delete;

  // False when the thread is in another kind of apartment or COM failed.
  bool initialized() const { return initialized_; }

 private:
  const bool initialized_;
};

}  // namespace fw
