#pragma once

#include <utility>

namespace talvoren::support {

// The one owner of an OS or library handle: frees it exactly once with `Free`, unless released.
// `Invalid` is the value meaning "no handle" (nullptr for pointers, -1 for descriptors).
template <class T, auto Free, T Invalid = T{}>
class Handle {
 public:
  Handle() noexcept = default;
  explicit Handle(T value) noexcept : value_(value) {}
  Handle(Handle&& other) noexcept : value_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  T get() const noexcept { return value_; }
  bool valid() const noexcept { return value_ != Invalid; }
  explicit operator bool() const noexcept { return valid(); }

  // Gives up ownership without freeing.
  T release() noexcept { return std::exchange(value_, Invalid); }

  // Frees the current handle (if any) and owns `value` instead.
  void reset(T value = Invalid) noexcept {
    const T previous = std::exchange(value_, value);
    if (previous != Invalid) {
      static_cast<void>(Free(previous));
    }
  }

 private:
  T value_ = Invalid;
};

}  // namespace talvoren::support
