#pragma once
// A value or a user-facing error text. C++20 has no std::expected; this is the one
// result type the whole core uses for failures that can really occur.
#include <string>
#include <utility>
#include <variant>

#include "common/invariant.hpp"

struct Error {
  std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : state_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(checked()); }
  const T& value() const& { return std::get<0>(checked()); }
  T&& value() && { return std::get<0>(std::move(checked())); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const {
    if (ok()) broken_invariant("Result::error() called on a value");
    return std::get<1>(state_).text;
  }
  Error take_error() const { return Error{error()}; }

 private:
  auto& checked() {
    if (!ok()) broken_invariant("Result::value() called on an error: " + std::get<1>(state_).text);
    return state_;
  }
  const auto& checked() const {
    if (!ok()) broken_invariant("Result::value() called on an error: " + std::get<1>(state_).text);
    return state_;
  }

  std::variant<T, Error> state_;
};

// Success without a value.
struct Done {};
using Status = Result<Done>;
inline Status done() { return Done{}; }
