/*
 * Checks how pasted text becomes a CurseForgeLink, which holds either a project number or a slug,
 * and how a project number becomes a page address. Text is read as a bare number or as an address
 * on the site; in an address, the path part after "projects" gives a number and the one after
 * "addons" a slug. Text that fits neither form gives nullopt.
 */
#include "curseforge/curseforge_link.h"

#include <gtest/gtest.h>

#include <string>

#include "config/build_constants.h"

namespace brenmar {
namespace {

const std::string kDomain(build::kCurseForgeDomain);

TEST(ParseCurseForgeLink, AcceptsNumbersAndTheTwoAddressForms) {
  using Link = CurseForgeLink;
  struct Case {
    std::string text;
    std::optional<CurseForgeLink> want;
  };
  // The longest slug that passes; a case below adds one "a" and is refused.
  const std::string slug100(100, 'a');
  // A number has at most 12 digits, leading zeros included: "000000000042" gives 42, while 13
  // digits or a zero are refused. White space around it is trimmed, also beyond ASCII. The literal
  // with the 7 is split because \x83 would otherwise take in the 7 as a further hex digit.
  const Case cases[] = {
      {"12345", Link::of_project(12345)},
      {"  12345 \t", Link::of_project(12345)},
      {"\xE2\x80\x83"
       "7\xC2\xA0",
       Link::of_project(7)},
      {"999999999999", Link::of_project(999999999999)},
      {"000000000042", Link::of_project(42)},
      {"0", std::nullopt},
      {"000", std::nullopt},
      {"1234567890123", std::nullopt},
      {"-5", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
      {"https://www." + kDomain + "/projects/12345?x=1", Link::of_project(12345)},
      {"https://" + kDomain + "/projects/12345#top", Link::of_project(12345)},
      {"http://www." + kDomain + "/projects/12345/files", Link::of_project(12345)},
      {kDomain + "/projects/12345", Link::of_project(12345)},
      {"www." + kDomain + "/projects/12345", Link::of_project(12345)},
      {"https://www." + kDomain + "/projects/ 12 ", Link::of_project(12)},  // the part is read as pasted text
      {"https://www." + kDomain + "/projects/some", std::nullopt},
      {"https://www." + kDomain + "/projects/0", std::nullopt},
      {"https://www." + kDomain + "/projects/1234567890123", std::nullopt},
      {"https://www." + kDomain + "/projects/", std::nullopt},
      {"https://www." + kDomain + "/projects", std::nullopt},
      {"https://www." + kDomain + "/wow/addons/some-addon", Link::of_slug("some-addon")},
      {"https://www." + kDomain + "/wow/addons/some-addon/files", Link::of_slug("some-addon")},
      {"https://www." + kDomain + "/anything/addons/x1-2?a=b", Link::of_slug("x1-2")},
      {"https://www." + kDomain + "//addons/x", Link::of_slug("x")},  // the section is not checked
      {"https://www." + kDomain + "/wow/addons/" + slug100, Link::of_slug(slug100)},
      {"https://www." + kDomain + "/wow/addons/" + slug100 + "a", std::nullopt},
      {"https://www." + kDomain + "/wow/addons/Some", std::nullopt},
      {"https://www." + kDomain + "/wow/addons/some_addon", std::nullopt},
      {"https://www." + kDomain + "/wow/addons/", std::nullopt},
      {"https://www." + kDomain + "/wow/addons", std::nullopt},
      {"https://www." + kDomain + "/wow/mods/some-addon", std::nullopt},
      {"https://www." + kDomain + "/wow", std::nullopt},
      {"https://www." + kDomain, std::nullopt},
      {"https://WWW." + kDomain + "/projects/1", std::nullopt},
      {"HTTPS://www." + kDomain + "/projects/1", std::nullopt},
      {"https://www.CURSEFORGE.COM/projects/1", std::nullopt},
      {"https://evil.example/" + kDomain + "/projects/1", std::nullopt},
      {"https://" + kDomain + ".evil.example/projects/1", std::nullopt},
      {"ftp://" + kDomain + "/projects/1", std::nullopt},
      {"https://", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_curseforge_link(c.text), c.want) << c.text;
}

// The 16-digit number shows that large project numbers are written out in full, without rounding
// or an exponent.
TEST(CurseForgeProjectUrl, IsTheSiteBaseAndTheNumber) {
  EXPECT_EQ(curseforge_project_url(12345), std::string(build::kCurseForgeSite) + "projects/12345");
  EXPECT_EQ(curseforge_project_url(9007199254740991),
            std::string(build::kCurseForgeSite) + "projects/9007199254740991");
}

}  // namespace
}  // namespace brenmar
