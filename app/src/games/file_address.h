// The folder a folder dialog answered, as a path: a plain absolute path as it is, or a
// "file:" address by the file-address rules: an empty host or "localhost" is this
// computer ("file:///games/wow" is /games/wow); "%XX" escapes are decoded. None for
// an address on any other host (a network share, which has no local path here), of
// another scheme, a relative path, a bad escape, or a path holding NUL. Pure.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace brenmar {

std::optional<std::filesystem::path> folder_from_dialog_answer(std::string_view answer);

}  // namespace brenmar
