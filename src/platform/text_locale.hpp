#pragma once

namespace talvoren::platform {

// A thread-scoped UTF-8 text locale: while it lives, multibyte conversions made on this thread
// (archive readers decoding entry names among them) use UTF-8, whatever the process locale is.
class Utf8TextLocale {
 public:
  Utf8TextLocale();
  ~Utf8TextLocale();
  Utf8TextLocale(const Utf8TextLocale&) = delete;
  Utf8TextLocale& operator=(const Utf8TextLocale&) = delete;

 private:
  void* previous_ = nullptr;
};

}  // namespace talvoren::platform
