// A process-wide override that only tests set: the one pattern of every seam.
#pragma once

#include <mutex>
#include <utility>

namespace fw {

// Holds the override `T` (empty by default: the real call is made). Set and
// Get may race from any threads; Get hands out a copy, so an override that a
// test replaces meanwhile stays whole for the caller that took it.
template <typename T>
class TestSeam {
 public:
  void Set(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
  }
  T Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace fw
