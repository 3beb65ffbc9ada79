/*
 * Pins how an addon's version text is cut down to a major and an optional minor number, and which
 * message follows from comparing the installed version with the one a setup was made with. The
 * comparison rests on the parse: a text with no major number gives no message, and a missing minor
 * on either side leaves only the majors to compare.
 */
#include "versions/addon_version.h"

#include <gtest/gtest.h>

#include <optional>

namespace brenmar {
namespace {

TEST(ParseAddonVersion, ReadsMajorAndMinor) {
  struct Case {
    const char* text;
    std::optional<AddonVersion> want;
  };
  // Only the major number is required. After outer space and one v or V it is the leading digits,
  // and a minor counts only when a dot follows them at once: 1a.2 has none. 18446744073709551616
  // is one above the 64-bit limit: as a major it refuses the text, as a minor it is merely
  // dropped.
  const Case cases[] = {
      {"V1.2.3", AddonVersion{1, 2}},
      {"v1.2.3", AddonVersion{1, 2}},
      {" 10 ", AddonVersion{10, std::nullopt}},
      {"\xE3\x80\x80"
       "7.1\xC2\xA0",
       AddonVersion{7, 1}},  // ideographic and no-break spaces
      {"2.0-beta", AddonVersion{2, 0}},
      {"3.x", AddonVersion{3, std::nullopt}},
      {"V4", AddonVersion{4, std::nullopt}},
      {"1a.2", AddonVersion{1, std::nullopt}},
      {"5.", AddonVersion{5, std::nullopt}},
      {"5..6", AddonVersion{5, std::nullopt}},
      {"007.08", AddonVersion{7, 8}},
      {"18446744073709551615.18446744073709551616", AddonVersion{18446744073709551615u, std::nullopt}},
      {"1.18446744073709551615", AddonVersion{1, 18446744073709551615u}},
      {"1.+2", AddonVersion{1, std::nullopt}},
      {"1.\xD9\xA3", AddonVersion{1, std::nullopt}},  // an Arabic-Indic digit is not a digit
      {"18446744073709551616", std::nullopt},
      {"vv4", std::nullopt},
      {"beta", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"v", std::nullopt},
      {".5", std::nullopt},
      {"+1.2", std::nullopt},
      {"-1", std::nullopt},
      {"\xD9\xA1.2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_addon_version(c.text), c.want) << c.text;
}

TEST(AddonOutdatedMessage, WordsOlderAndNewerInstalls) {
  struct Case {
    const char* installed;
    const char* made_with;
    std::optional<std::string_view> place;
    std::optional<std::string> want;
  };
  // Majors compare as numbers, so 11 is newer than 9. With equal majors an older minor is
  // reported, 2.1 against 2.4, but a newer one is not, 2.4 against 2.1. `place` shows only in the
  // advice to update, and the version texts are quoted as given, outer space included.
  const Case cases[] = {
      {"1.9", "2.0", std::nullopt, "Details 1.9 is older than the setup (made with 2.0). Update it first."},
      {"1.9", "2.0", "CurseForge",
       "Details 1.9 is older than the setup (made with 2.0). Update it in CurseForge first."},
      {"3.0", "2.5", std::nullopt, "Made with Details 2.5, you have 3.0: it may not import as made."},
      {"3.0", "2.5", "WowUp", "Made with Details 2.5, you have 3.0: it may not import as made."},
      {"2.1", "2.4", std::nullopt, "Details 2.1 is older than the setup (made with 2.4). Update it first."},
      {"11.0.2", "9.9", std::nullopt, "Made with Details 9.9, you have 11.0.2: it may not import as made."},
      {"9.9", "11.0", std::nullopt, "Details 9.9 is older than the setup (made with 11.0). Update it first."},
      {" 1.9 ", "v2.0\t", std::nullopt, "Details  1.9  is older than the setup (made with v2.0\t). Update it first."},
      {"2.4", "2.1", std::nullopt, std::nullopt},
      {"2", "2.4", std::nullopt, std::nullopt},
      {"2.4", "2", std::nullopt, std::nullopt},
      {"V2.4.1", "2.4.9", std::nullopt, std::nullopt},
      {"2.4", "2.4", std::nullopt, std::nullopt},
      {"release", "2.0", std::nullopt, std::nullopt},
      {"2.0", "", std::nullopt, std::nullopt},
      {"2.x", "2.4", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(addon_outdated_message("Details", c.installed, c.made_with, c.place), c.want)
        << c.installed << " / " << c.made_with;
  }
}

}  // namespace
}  // namespace brenmar
