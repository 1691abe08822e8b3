// Exception classes shared by every subsystem: the general error carrying a message text and the
// silent abort that ends a run without any message.
#pragma once

#include <exception>
#include <memory>
#include <string>

namespace kx {

// The general exception class: carries the system's own message text. It holds the text itself
// rather than deriving from std::runtime_error, whose message type brings a second string
// implementation of the C++ runtime into the Windows program.
class Exception : public std::exception {
 public:
  explicit Exception(const std::string& message)
      : message_(std::make_shared<const std::string>(message)) {}
  explicit Exception(const char* message)
      : message_(std::make_shared<const std::string>(message)) {}
  const char* what() const noexcept override { return message_->c_str(); }

 private:
  // Shared, so that copying an exception (as throwing and exception_ptr do) cannot fail.
  std::shared_ptr<const std::string> message_;
};

// Ends the whole run without a message (a plug-in's veto, a failed folder creation inside the
// extraction loop, MakeUniqueName on a too-short folder). The text says why, for the Linux
// program's report; the user of the Windows program sees nothing.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  explicit EAbort(const std::string& reason) : Exception(reason) {}
};

// Raised by exact stream transfers and stream implementations.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A file that cannot be opened or created ("Cannot open file %s", "Cannot create file %s").
class EFileError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

}  // namespace kx
