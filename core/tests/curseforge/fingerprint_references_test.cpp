#include "curseforge/fingerprint_references.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenmar {
namespace {

using Files = std::vector<std::string>;

TEST(TwoDotsRule, RefusesTwoDotsFollowedByMore) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {"a.lua", false}, {"Libs/../x.lua", true}, {"x..lua", true}, {"..\\Shared\\x.lua", true},
      {"a..", false},   {"..", false},           {"a...", true},   {"a.b.c", false},
      {"", false},      {"..x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(has_dot_dot_before_last(c.text), c.want) << c.text;
}

TEST(TocListedFiles, TakesLuaAndXmlLines) {
  struct Case {
    std::string_view text;
    Files want;
  };
  const Case cases[] = {
      {"## Title: X\r\n## Interface: 110002\r\ncore.lua\r\n", {"core.lua"}},
      {"core.lua # main file\n", {"core.lua"}},                               // a comment after the name
      {"  Libs\\LibStub\\LibStub.lua \t\n", {"Libs\\LibStub\\LibStub.lua"}},  // case and separators kept
      {"a.LUA\nb.Xml\nc.toc\nd.txt\n", {"a.LUA", "b.Xml"}},
      {"..\\Shared\\x.lua\nx..lua\nLibs/../x.lua\n", {}},  // two dots before more
      {".lua\n.xml\nx.lua\n", {"x.lua"}},                  // more than 4 bytes
      {"#core.lua\n# x.lua\n", {}},
      {"first.lua\rsecond.lua\n", {"first.lua\rsecond.lua"}},  // a lone CR splits nothing
      {"b.lua\na.lua", {"b.lua", "a.lua"}},                    // last line without LF; order kept
      {"\xE2\x80\x83"
       "core.lua\xC2\xA0\n",
       {"core.lua"}},  // Unicode white space trimmed
      {"core.lua\r\r\n", {"core.lua"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(toc_listed_files(c.text), c.want) << ::testing::PrintToString(c.text);
}

TEST(XmlIncludedFiles, ReproducesTheElementPattern) {
  struct Case {
    std::string_view text;
    Files want;
  };
  const Case cases[] = {
      {"<Ui><Script file=\"a.lua\"/></Ui>", {"a.lua"}},
      {"<Include file='b.xml' />", {"b.xml"}},
      {"<INCLUDE FILE='a.xml' />", {"a.xml"}},
      {"<script\n\tfile='s.lua'\r\n\n  />", {"s.lua"}},  // white space may run over lines
      {"<Include file='a.xml'></Include>", {}},          // no "/>"
      {"<Include file = 'a.xml'/>", {}},                 // spaces around "="
      {"<Include file= 'a.xml'/>", {}},
      {"<Includefile='a.xml'/>", {}},           // white space needed
      {"<Include file=a.xml/>", {}},            // a quote needed
      {"<Include file=''/>", {}},               // an empty value
      {"<Include file='a.xml\n'/>", {}},        // the closing quote is on the line
      {"<Include file=\"a.xml'/>", {"a.xml"}},  // either quote closes
      {"<Script file='a.lua'/><Script file='b.lua'/>", {"a.lua'/><Script file='b.lua"}},
      {"<Script file='a.lua'/>\n<Script file='b.lua'/>", {"a.lua", "b.lua"}},
      // The last quote gives a value with two dots, so an earlier quote ends it.
      {"<Script file='a.lua'/> <Script file='..b'/>", {"a.lua"}},
      {"<Script file='../a.lua'/>", {}},
      {"<Script file='a..'/>", {"a.."}},
      {"<Script file='x'y'/>", {"x'y"}},
      {"<Frame name='x'/><Script file='s.lua' />", {"s.lua"}},
      {"<!-- <Script file='a.lua'/> --><Script file='b.lua'/>", {"b.lua"}},
      {"<Script file='a.lua'/><!-- <Script file='b.lua'/>", {"a.lua"}},  // no closing: the rest is gone
      {"<!--><Script file='a.lua'/>", {}},
      {"<!---->\n<Script file='a.lua'/>", {"a.lua"}},
      {"<Scr<!-- x -->ipt file='a.lua'/>", {"a.lua"}},  // comments go before matching
      {"<Script file='a<!-- x -->.lua'/>", {"a.lua"}},
      {"<Include file='a.xml'/", {}},
      {"<Include file='", {}},
      {"<", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_included_files(c.text), c.want) << ::testing::PrintToString(c.text);
}

TEST(XmlIncludedFiles, StaysLinearOnOneLongLine) {
  // Many elements on one line whose values never close: each start looks along the
  // rest of the line. A scan that starts over for each would take minutes here.
  std::string text;
  for (int i = 0; i < 200'000; ++i) text += "<Script file='x.lua' '";
  EXPECT_EQ(xml_included_files(text), Files{});
  // One closing quote at the end of the line ends the first value.
  text += "/>";
  const Files got = xml_included_files(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), text.size() - 14 - 3);
}

TEST(FingerprintLower, UsesTheFullLowerCaseMapping) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"MyAddon/Libs/Foo.lua", "myaddon/libs/foo.lua"},
      {"\xC3\x84\xC3\x96", "\xC3\xA4\xC3\xB6"},  // ÄÖ
      {"\xC4\xB0", "i\xCC\x87"},                 // İ becomes two characters
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fingerprint_lower(c.text), c.want) << c.text;
}

TEST(ResolveFingerprintReference, JoinsTheReferenceBelowTheFolder) {
  struct Case {
    std::string_view folder;
    std::string_view reference;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"myaddon", "Libs\\LibStub\\LibStub.lua", "myaddon/libs/libstub/libstub.lua"},
      {"myaddon/sub", "./a.lua", "myaddon/sub/a.lua"},
      {"myaddon", "a//b\\\\.\\c.lua", "myaddon/a/b/c.lua"},
      {"myaddon", "/a.lua", "myaddon/a.lua"},
      {"myaddon", "a/../b.lua", std::nullopt},
      {"myaddon", "..", std::nullopt},
      {"myaddon", "./", std::nullopt},
      {"myaddon", "", std::nullopt},
      {"myaddon", "a.lua'/><Script file='b.lua", "myaddon/a.lua'/><script file='b.lua"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_fingerprint_reference(c.folder, c.reference), c.want) << c.reference;
  }
}

}  // namespace
}  // namespace brenmar
