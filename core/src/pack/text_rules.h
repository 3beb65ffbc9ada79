// The small text rules that packs, captures, editors, the installed record and the
// settings share. Each is a pure test on one text.
//
// Byte rules count bytes. Character rules count Unicode scalar values of UTF-8 text
// (a combining mark is a character of its own, a character above U+FFFF is one), and
// refuse a text that is not UTF-8. C1 controls are the characters U+0080 to U+009F,
// not bytes of that value inside longer characters.
#pragma once

#include <optional>
#include <string_view>

#include "pack/pack.h"

namespace brenmar {

// 1 to 64 bytes of printable ASCII (0x20-0x7E) without '"', '*', '/', ':', '<', '>',
// '?', '\' and '|'; not "." and not "..".
bool is_valid_folder_key(std::string_view text);

// is_valid_folder_key, except the text "DornwickUI".
bool is_valid_addon_folder_name(std::string_view text);

// 1 to 32 bytes of printable ASCII whose first byte is not a space.
bool is_valid_short_key(std::string_view text);

// 1 to 200 characters, none of them C0, DEL or C1.
bool is_valid_title(std::string_view text);

// is_valid_title, and the empty text.
bool is_valid_name(std::string_view text);

// A cooldown layout name for the class `class_token`: at most 30 bytes of printable
// ASCII without '|', not beginning "Brenmar UI - ", and either the class's display
// name alone (only without a specialization) or the display name, " (", a middle text that is
// not empty, has no white space at its ends and holds no parenthesis, and ")".
bool is_valid_cooldown_name(std::string_view class_token, bool has_specialization, std::string_view name);

// The resolution spelled exactly "1440p", "1080p" or "ultrawide"; none otherwise.
std::optional<Resolution> resolution_name(std::string_view text);

// True when the rank of `b` is at least the rank of `a`.
bool resolution_rank_at_least(std::optional<Resolution> a, std::optional<Resolution> b);

}  // namespace brenmar
