#pragma once
// Matchers that look at a Result whole: a test that expected a value and got an error text
// (or the other way round) fails with what it got, instead of aborting the whole run as
// taking the wrong side of a Result does.
#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <type_traits>

#include "common/result.hpp"

template <class T>
void PrintTo(const Result<T>& result, std::ostream* out) {
  if (!result) {
    *out << "an error: " << testing::PrintToString(result.error());
  } else if constexpr (std::is_same_v<T, Done>) {
    *out << "done";
  } else {
    *out << "a value: " << testing::PrintToString(result.value());
  }
}

// A value equal to `expected`.
MATCHER_P(Holds, expected, std::string(negation ? "doesn't hold " : "holds ") + testing::PrintToString(expected)) {
  return arg.ok() && arg.value() == expected;
}

// The error text `text`.
MATCHER_P(FailsWith, text,
          std::string(negation ? "doesn't fail with " : "fails with ") + testing::PrintToString(std::string(text))) {
  return !arg.ok() && arg.error() == text;
}

MATCHER(Succeeds, negation ? "fails" : "succeeds") { return arg.ok(); }
