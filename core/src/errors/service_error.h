// Readers of the body of a refused answer of the maker's service.
//
// The service names why it refused in a top-level member "error" of a JSON object.
// Every fault of the body (too large, not UTF-8, not JSON, not an object, no such
// member, not a string) reads as none; no reader error is passed on. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "errors/command_error.h"

namespace brenmar {

// The string value of the top-level member `name` of a JSON object body of at most
// 2 MiB of UTF-8 (read with depth 32); none for every other body or value. Nested
// objects are not searched.
std::optional<std::string> service_error_field(std::string_view body, std::string_view name);

// The error of a refused answer: the "error" texts "busy", "not_available",
// "unknown_flavor", "channel_not_allowed", "no_release_on_channel" and
// "release_not_installable" give their codes ("busy" gives "catalog_busy") with the
// table's messages; anything else gives "catalog_unreachable". Never fails.
CommandError service_error_code(std::string_view body);

}  // namespace brenmar
