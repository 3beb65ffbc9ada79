// The error reply of every command, and the table of error codes and user messages.
//
// Every failure that reaches the user is a snake_case code with one fixed English
// message. A CommandError only ever refers to texts of static storage (the table's
// rows and the two fixed errors), so it copies nothing, allocates nothing and can be
// kept or handed to any thread. It is made in three ways only:
//   - error_message_for_code: a code of the table gives its row; any other text (the
//     empty text and "verification_failed" included) gives the fallback row
//     "verification_failed".
//   - CommandError::invalid_request() and CommandError::internal(): the two errors of
//     the command layer, with their own fixed texts. They are not table rows, and a
//     lookup of their codes gives the fallback row like any unknown code.
//   - service_error_code (errors/service_error.h), through the lookup.
// Both lookups are pure and may run on any thread at once.
#pragma once

#include <span>
#include <string_view>

#include "config/build_constants.h"
#include "json/json_value.h"

namespace brenmar {

// The name of the service's web site as users know it (a setting of the build); the
// same text in every message that names it.
using build::kSiteName;

// One row of the message table.
struct ErrorRow {
  std::string_view code;
  std::string_view message;
};

class CommandError {
 public:
  // "invalid_request": an argument outside its allowed set.
  static CommandError invalid_request();
  // "internal": work that failed unexpectedly.
  static CommandError internal();

  std::string_view code() const { return code_; }
  std::string_view message() const { return message_; }

  friend bool operator==(const CommandError&, const CommandError&) = default;

 private:
  friend CommandError error_message_for_code(std::string_view code);
  constexpr CommandError(std::string_view code, std::string_view message) : code_(code), message_(message) {}

  std::string_view code_;
  std::string_view message_;
};

// The row whose code equals `code` byte for byte over its whole length (no trimming,
// no case folding, no prefix match); the fallback row otherwise. Never fails.
CommandError error_message_for_code(std::string_view code);

// The message table (65 rows, without the fallback row), in reading order.
std::span<const ErrorRow> error_table();

// The row used for every code the table lacks.
inline constexpr ErrorRow kFallbackError{
    "verification_failed", "This update couldn't be verified, so nothing from it was used. Try again later."};

// The reply form: an object with the members "code" and "message", in that order
// (written with json_write_ordered).
JsonValue command_error_json(const CommandError& error);

}  // namespace brenmar
