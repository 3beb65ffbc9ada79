// error_of: the error of a result a test expects to have failed.
//
// A result that succeeded records a test failure at the caller's line and throws, so
// the test stops there (GoogleTest reports the exception) instead of reading an error
// that is not there; the rest of the binary runs on. The reference lives as long as
// the result, so a temporary's error is good until the end of its full expression:
//   EXPECT_EQ(error_of(parse("[")).kind, K::Syntax);
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <source_location>
#include <stdexcept>

namespace brenmar::testing {

struct MissingFailure : std::logic_error {
  MissingFailure() : std::logic_error("a result succeeded where a failure was expected") {}
};

template <class T, class E>
const E& error_of(const std::expected<T, E>& result, std::source_location where = std::source_location::current()) {
  if (result.has_value()) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "the result succeeded where a failure was expected";
    throw MissingFailure();
  }
  return result.error();
}

}  // namespace brenmar::testing
