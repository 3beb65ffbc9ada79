// The references that decide which files of an add-on folder count for its CurseForge
// fingerprint: the files a TOC file lists and the files an XML file includes.
//
// CurseForge computes the same numbers on its side, so these readers reproduce its
// rules exactly, including the odd ones: a TOC line counts when it ends in ".lua" or
// ".xml", and an XML Include or Script element counts only in the exact form
// `<Include file="x.xml"/>` (letter case ignored), its value running to the last
// suitable quote of its line. References keep the letter case and the order of the
// text; a reference with two dots followed by more text is never taken. Everything
// here is pure, linear in the text and cannot fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmar {

// True when `text` holds two consecutive dots with at least one more character after
// them ("a/../b", "x..lua"); two dots at the very end do not count.
bool has_dot_dot_before_last(std::string_view text);

// The files a TOC text lists: its lines (split at LF, one CR before each LF removed),
// each cut at the first "#" and trimmed of Unicode white space, that are longer than 4
// bytes, end in ".lua" or ".xml" (ASCII case ignored) and pass the two-dots rule.
std::vector<std::string> toc_listed_files(std::string_view text);

// The file values of an XML text's Include and Script elements, after comments are
// removed ("<!--" to the next "-->", or to the end when none follows).
std::vector<std::string> xml_included_files(std::string_view text);

// `text` with the full Unicode lower-case mapping (root locale); ASCII texts take a
// fast path.
std::string fingerprint_lower(std::string_view text);

// The key a reference names, relative to the folder key `folder` (a key of a file up
// to its last "/"): the reference split at "/" and "\", empty and "." parts dropped,
// joined with "/" behind `folder` and "/", lower-cased. None when a part is "..", or
// when no part remains (no file has such a key).
std::optional<std::string> resolve_fingerprint_reference(std::string_view folder, std::string_view reference);

}  // namespace brenmar
