// Reader of Wine's registry files (a prefix's system.reg and user.reg).
//
// The file is text: the line "WINE REGISTRY Version 2", then one section per key,
// "[Name\\Of\\Key] <time>", followed by its values, "name"=data or @=data for the
// default value. Strings are written with C-like escapes (\\ \" \n \x<hex> \<octal>
// ...); string data is "text" (REG_SZ) or str(<type>):"text", other data is
// dword:<hex> or hex[(<type>)]:<bytes>, and long lines continue after a trailing "\".
// Key and value names compare without regard to ASCII letter case, and a value given
// again later replaces the earlier one, as Wine loads the file.
//
// Both readers make one forward pass over the text, decode only what they are asked
// for, and treat whatever does not read (a broken header, a section or value line
// that does not parse) as absent: bad input gives none, never a partial crash.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace brenmar {

// The largest registry file read.
inline constexpr std::size_t kRegistryFileCap = 128u * 1024 * 1024;

// The string value `value` of `key` ("" names the default value), as registry.h
// describes string values; none when the key or value is missing or not a string.
std::optional<std::string> hive_read_string(std::string_view hive, std::string_view key, std::string_view value);

// The direct sub-keys of `key` in the order the file first names them (a sub-key is
// also named by a section of a key below it), at most `limit`, each with the asked
// string values of its own section.
std::vector<RegistrySubkey> hive_read_subkeys(std::string_view hive, std::string_view key,
                                              std::span<const std::string_view> values, std::size_t limit);

}  // namespace brenmar
