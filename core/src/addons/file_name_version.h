// A version text from the file name of a release.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenmar {

// The version in a release's file name: trimmed, without a final ".zip", ".rar" and
// ".7z" (each once, ASCII case ignored, a character kept), without the first prefix
// it begins with when a space, "-" or "_" follows it, without a "v" before a digit. It
// must be a display name holding an ASCII digit.
std::optional<std::string> version_from_file_name(std::string_view name, std::span<const std::string> prefixes);

}  // namespace brenmar
