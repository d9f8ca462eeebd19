// Errors as values: a small Expected<T> / Error pair used across the code base.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vantrel {

// An error: a human-readable message. `termination` marks the game loop's
// regular-termination value, which ends the loop without being a failure.
struct Error {
  std::string message;
  bool termination = false;

  static Error Termination() { return Error{"regular termination", true}; }
};

// Either a value or an Error. Fallible construction returns Expected<T>.
template <typename T>
class Expected {
 public:
  Expected(T value) : v_(std::move(value)) {}          // NOLINT: implicit on purpose
  Expected(Error err) : v_(std::move(err)) {}          // NOLINT: implicit on purpose

  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

  const Error& error() const { return std::get<Error>(v_); }

 private:
  std::variant<T, Error> v_;
};

// The result of an operation with no value: empty on success.
using Status = std::optional<Error>;

}  // namespace vantrel
