/*
 * Peels a release's file name from both ends until a version is left, then accepts it only as a
 * display name with a digit. With the prefix "Foo", "Foo-v1.2.zip" becomes "Foo-v1.2", then
 * "v1.2", then "1.2".
 */
#include "addons/file_name_version.h"

#include <algorithm>

#include "addons/addon_folder_names.h"
#include "text/text_case.h"
#include "text/unicode_text.h"
#include "versions/display_name.h"

namespace brenmar {

std::optional<std::string> version_from_file_name(std::string_view name, std::span<const std::string> prefixes) {
  std::string_view text = trim_unicode_space(name);
  // The order counts: "a1.7z.zip" loses both endings, but "a1.zip.7z" keeps ".zip".
  for (std::string_view ending : {".zip", ".rar", ".7z"}) {
    if (text.size() > ending.size() && ascii_iends_with(text, ending)) text.remove_suffix(ending.size());
  }
  for (const std::string& prefix : prefixes) {
    // Keeps text[prefix.size()] below in range.
    if (prefix.empty() || prefix.size() >= text.size()) continue;
    if (!same_folder_name(text.substr(0, prefix.size()), prefix)) continue;
    const char next = text[prefix.size()];
    if (next != ' ' && next != '-' && next != '_') continue;
    text.remove_prefix(prefix.size() + 1);
    break;
  }
  if (text.size() >= 2 && (text[0] == 'v' || text[0] == 'V') && text[1] >= '0' && text[1] <= '9') {
    text.remove_prefix(1);
  }
  text = trim_unicode_space(text);
  if (!is_valid_display_name(text)) return std::nullopt;
  if (std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::string(text);
}

}  // namespace brenmar
