// Version texts of the program's releases, in semantic-version order.
//
// A release is offered only when its version is strictly greater than the running
// one, so an equal or lower version never replaces the program. Build metadata
// ("+...") plays no part in the order; a pre-release ("-beta.1") comes before its
// release. Both functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmar {

struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers, in order
};

// MAJOR.MINOR.PATCH[-PRE][+BUILD] with no leading zeros in numbers, identifiers of
// [0-9A-Za-z-] only and nothing around it; none for anything else.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Negative, zero or positive as `a` orders before, with or after `b`.
int compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b);

}  // namespace brenmar
