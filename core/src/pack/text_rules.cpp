/*
 * Tests single texts against the rules for keys, titles, names and resolutions. Folder and short
 * keys are passed on to the settings' own tests, so a change there changes what packs accept too.
 * Titles and names share one UTF-8 walk and differ only on the empty text, while cooldown names
 * are checked against the class's display name.
 */
#include "pack/text_rules.h"

#include <cstddef>
#include <string>

#include "game/flavor.h"
#include "settings/settings.h"
#include "text/unicode_text.h"

namespace brenmar {
namespace {

bool is_printable_ascii(char c) {
  return c >= 0x20 && c <= 0x7E;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Characters of a control-free text of at most 200 characters; none when the text
// is not UTF-8, holds a control character or is longer.
std::optional<std::size_t> control_free_length(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    auto ch = decode_utf8_char(text);
    if (!ch) return std::nullopt;
    char32_t c = ch->value;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
    // Stops at the 201st character, so the rest of a long text is never decoded.
    if (++count > 200) return std::nullopt;
    text.remove_prefix(ch->length);
  }
  return count;
}

}  // namespace

// The settings hold add-on keys and version texts under the same two rules.
bool is_valid_folder_key(std::string_view text) {
  return is_valid_addon_key(text);
}

bool is_valid_addon_folder_name(std::string_view text) {
  return text != "DornwickUI" && is_valid_folder_key(text);
}

bool is_valid_short_key(std::string_view text) {
  return is_valid_version_text(text);
}

bool is_valid_title(std::string_view text) {
  // No length means a refused text, while a length of 0 is an empty but acceptable one;
  // is_valid_name lets the latter through.
  auto length = control_free_length(text);
  return length && *length >= 1;
}

bool is_valid_name(std::string_view text) {
  return control_free_length(text).has_value();
}

bool is_valid_cooldown_name(std::string_view class_token, bool has_specialization, std::string_view name) {
  if (name.size() > 30) return false;
  for (char c : name) {
    if (!is_printable_ascii(c) || c == '|') return false;
  }
  if (name.starts_with("Brenmar UI - ")) return false;
  const std::string label = class_label(class_token);
  if (name == label) return !has_specialization;
  if (!name.starts_with(label)) return false;
  std::string_view rest = name.substr(label.size());
  // For the label "Mage" and the name "Mage (Frost)", rest is " (Frost)" with 8 bytes, and the
  // middle is the 5 bytes from offset 2, "Frost". The middle is not compared with any
  // specialization's name.
  if (!rest.starts_with(" (") || !rest.ends_with(")") || rest.size() < 3) return false;
  std::string_view middle = rest.substr(2, rest.size() - 3);
  // The empty test has to come first, since front and back need at least one byte.
  if (middle.empty() || is_ascii_space(middle.front()) || is_ascii_space(middle.back())) return false;
  return middle.find_first_of("()") == std::string_view::npos;
}

std::optional<Resolution> resolution_name(std::string_view text) {
  if (text == "1440p") return Resolution::k1440p;
  if (text == "1080p") return Resolution::k1080p;
  if (text == "ultrawide") return Resolution::kUltrawide;
  return std::nullopt;
}

// `a` is the minimum and `b` the one tested; equal ranks pass.
bool resolution_rank_at_least(std::optional<Resolution> a, std::optional<Resolution> b) {
  return resolution_rank(b) >= resolution_rank(a);
}

}  // namespace brenmar
