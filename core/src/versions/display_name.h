// The rule for the version texts the program keeps and shows.
//
// A release's version, as the service announces it and as the installed record keeps
// it, and a version read from an archive's file name, are shown to the user as they
// are; this rule keeps out texts that would show badly: empty or long ones, control
// characters, and white space around the text. Pure.
#pragma once

#include <string_view>

namespace brenmar {

// True for 1 to 100 characters of UTF-8 text (Unicode scalar values, not bytes), none a
// control character (below U+0020, or U+007F to U+009F), with no Unicode white space at
// either end.
bool is_valid_display_name(std::string_view text);

}  // namespace brenmar
