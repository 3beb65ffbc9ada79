// Add-on version texts.
//
// Add-on authors write versions as free text ("v1.2.3", "10", "2.0-beta"). A profile
// records the version it was made with and the game shows the installed one; this
// reads such a text as a major and an optional minor number and words the warning
// shown when the installed add-on is older or newer than the one a setup was made
// with. Everything here is pure and cannot fail: an unreadable text gives no version,
// and no version gives no message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brenmar {

struct AddonVersion {
  std::uint64_t major = 0;
  std::optional<std::uint64_t> minor;  // absent when the text gives none
  friend bool operator==(const AddonVersion&, const AddonVersion&) = default;
};

// Reads the leading "major.minor" of a version text: Unicode white space around it and
// one leading "v" or "V" are ignored, and everything after the second number is too.
// None when the text does not begin with an ASCII digit (after those) or the major
// number does not fit 64 bits. The minor is absent when there is no ".", when the first
// part holds more than digits, or when the second part does not begin with a digit
// that fits.
std::optional<AddonVersion> parse_addon_version(std::string_view text);

// The warning for one profile row, or none when either text has no version or the
// installed add-on is neither older nor newer by the numbers read. `place` names where
// to update the add-on (another program, say) when the caller has one. The texts are
// inserted as given, untrimmed.
std::optional<std::string> addon_outdated_message(std::string_view name, std::string_view installed,
                                                  std::string_view made_with, std::optional<std::string_view> place);

}  // namespace brenmar
