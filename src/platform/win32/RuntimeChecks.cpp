// The Windows programs' versions of the C++ runtime's functions that raise its checks (an index
// out of range, a length above the maximum, a failed allocation), linked into the programs
// themselves so that the runtime's own are left out. Those raise std::logic_error and its kin,
// whose message type is a second, reference-counted string implementation (over 40 KB), and
// std::system_error.
#include <bits/functexcept.h>

#include <cstdarg>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>

#include "base/Text.h"

namespace {

// What a failed check of the runtime raises: a std::exception with the runtime's message, kept in
// the object so that copying it cannot fail.
class RuntimeCheckError : public std::exception {
 public:
  explicit RuntimeCheckError(const char* message) {
    std::strncpy(message_, message != nullptr ? message : "", sizeof message_ - 1);
  }
  const char* what() const noexcept override { return message_; }

 private:
  char message_[256] = {};
};

[[noreturn]] void Raise(const char* message) {
  throw RuntimeCheckError(message);
}

}  // namespace

namespace std {

void __throw_bad_exception() {
  throw bad_exception();
}
void __throw_bad_alloc() {
  throw bad_alloc();
}
void __throw_bad_array_new_length() {
  throw bad_array_new_length();
}
void __throw_bad_cast() {
  throw bad_cast();
}
void __throw_bad_typeid() {
  throw bad_typeid();
}
void __throw_logic_error(const char* message) {
  Raise(message);
}
void __throw_domain_error(const char* message) {
  Raise(message);
}
void __throw_invalid_argument(const char* message) {
  Raise(message);
}
void __throw_length_error(const char* message) {
  Raise(message);
}
void __throw_out_of_range(const char* message) {
  Raise(message);
}
void __throw_out_of_range_fmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = kx::FormatV(format, args);
  va_end(args);
  Raise(message.c_str());
}
void __throw_runtime_error(const char* message) {
  Raise(message);
}
void __throw_range_error(const char* message) {
  Raise(message);
}
void __throw_overflow_error(const char* message) {
  Raise(message);
}
void __throw_underflow_error(const char* message) {
  Raise(message);
}
// Raised by std::unique_lock used without a mutex or locked twice; the runtime's own would bring
// std::system_error and its categories.
void __throw_system_error(int code) {
  Raise(kx::Format("system error %d", code).c_str());
}

}  // namespace std
