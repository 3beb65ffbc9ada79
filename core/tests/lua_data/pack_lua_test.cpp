/*
 * Checks the Lua text written for a pack: one golden file byte for byte, the quoting and value
 * writer beneath it, the key rule for identifier maps, the parts that depend on what the pack
 * holds, a round trip through the saved-variables parser and the reduced text used for comparing.
 * Pack cases start from small_pack() and change a few fields, so an edit there also moves the
 * golden text and the lookups by index or key. For the round trip, table_text() cuts the table out
 * of the file text and expected_lua_value() turns the tree from pack_lua_table() into what the
 * parser should return.
 */
#include "lua_data/pack_lua.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lua_data/lua_data.h"
#include "pack/pack_writer.h"
#include "savedvars/saved_variables.h"

namespace brenmar {
namespace {

// A small retail pack: a two-folder group, a modules-off list, profiles in and
// outside the groups, and cooldown layouts with and without content.
Pack small_pack() {
  Pack p;
  p.id = "0123456789abcdef";
  p.created_at = "2024-03-02T08:00:00Z";
  p.character = "Ann";
  p.realm = "Silvermoon";
  p.addon_folders = {"Details", "Details_Core", "DornwickUI"};
  p.layouts = {{Resolution::k1440p, "Main", "L1"}};
  // The key c_4dd4669a matches the second cooldown layout below and not the first, so in the
  // golden text just that layout gets import and at, while WARRIOR_71 ends after revision.
  p.cooldown_contents = {{71, "Warrior (Mine)", "c_4dd4669a", "WARRIOR", "CD", 1709287200, std::nullopt}};
  p.modules_off = std::vector<std::string>{"ActionBars", "Chat"};
  p.flavor = &retail_flavor();
  p.captured_at = 1709294400;
  p.cooldowns = {{71, "Warrior (Arms)", "WARRIOR_71", "WARRIOR", 1},
                 {71, "Warrior (Mine)", "c_4dd4669a", "WARRIOR", 4}};
  // A profile takes its folders and its interface flag from the group that holds its folder. The
  // Details_Core profile therefore lists both Details and Details_Core and has interface = true.
  p.groups = {{61284, "details", {"Details", "Details_Core"}, "Details! Damage Meter", true},
              {std::nullopt, "DornwickUI", {"DornwickUI"}, std::nullopt, false}};
  // Orphan is in no group, so its profile lists its own folder alone with interface = false. The
  // second profile holds a quote, a tab, a newline, a two-byte character and a backslash, which
  // brings the escapes into the golden text.
  p.profiles = {
      {std::nullopt, "p-2917c055", "Details", "Default", "DET1", "v11.0.2", std::nullopt},
      {1709457000, "p-0000abcd", "Details_Core", "Wide \"x\"", "a\tb\n\xC3\xA9\\", std::nullopt,
       Resolution::kUltrawide},
      {std::nullopt, "p-11112222", "Orphan", "Solo", "O1", std::nullopt, std::nullopt},
  };
  // Above 5, so the stored profile ids are written as they are. PackShapes covers the older
  // formats.
  p.format = 11;
  return p;
}

// The raw string needs its own delimiter: the text contains a closing parenthesis followed by a
// quote, as in "Warrior (Arms)", which would end a plain raw string. Backslashes are literal here,
// so \009 is four characters of the file and not a tab.
constexpr std::string_view kSmallPackLua = R"lua(-- Written by the Brenmar UI app. Data only.
local addon, ns = ...
local pack = {
  version = 6,
  id = "0123456789abcdef",
  flavor = "retail",
  addons = {
    "Details",
    "Details_Core",
    "DornwickUI",
  },
  profiles = {
    {
      id = "p-2917c055",
      source = "Default",
      import = "DET1",
      folders = {
        "Details",
        "Details_Core",
      },
      interface = true,
      madeWith = "v11.0.2",
    },
    {
      id = "p-0000abcd",
      source = "Wide \"x\"",
      import = "a\009b\010\195\169\\",
      folders = {
        "Details",
        "Details_Core",
      },
      interface = true,
      resolution = "ultrawide",
    },
    {
      id = "p-11112222",
      source = "Solo",
      import = "O1",
      folders = {
        "Orphan",
      },
      interface = false,
    },
  },
  layouts = {
    {
      resolution = "1440p",
      import = "L1",
      source = "Main",
    },
  },
  cooldowns = {
    WARRIOR_71 = {
      class = "WARRIOR",
      spec = 71,
      name = "Warrior (Arms)",
      revision = 1,
    },
    c_4dd4669a = {
      class = "WARRIOR",
      spec = 71,
      name = "Warrior (Mine)",
      revision = 4,
      import = "CD",
      at = 1709287200,
    },
  },
  modulesOff = {
    DornwickUI = {
      "ActionBars",
      "Chat",
    },
  },
}
if addon == "BrenmarUI_Data" then
  BrenmarUI_Pack = pack
else
  ns.pack = BrenmarUI_Pack or pack
end
)lua";

// Key order, indentation, trailing commas and the last newline all count. The character, realm,
// creation time, capture time and group ids are set in the pack but must not show up in the text.
TEST(PackLua, GoldenText) {
  EXPECT_EQ(pack_lua_data(small_pack()), kSmallPackLua);
}

// Bytes below 0x20 and from 0x7F up become a backslash and three decimal digits. Lua reads up to
// three digits in such an escape, so the padding keeps a digit that follows in the text from
// joining it.
TEST(PackLua, Quoting) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The input with the zero byte is built with a length of 2, since a plain literal would stop at
  // the zero and give an empty string.
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain text ~", R"("plain text ~")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\t\n\r", R"("\009\010\013")"},
      {std::string("\0a", 2), R"("\000a")"},
      {"\x7F\x80\xFF", R"("\127\128\255")"},
      {"\xC3\xA9", R"("\195\169")"},
      {"'[[x]]'", R"("'[[x]]'")"},
  };
  for (const Case& c : cases) EXPECT_EQ(lua_quote(c.in), c.out) << c.out;
}

TEST(PackLua, WritesValues) {
  struct Case {
    LuaDataValue value;
    // The level of the line on which the value starts. The opening brace gets no indent, items get
    // two spaces for each of depth + 1 levels, and the closing brace gets two for each of depth,
    // so an empty map at depth 2 closes after four spaces.
    std::size_t depth;
    std::string_view text;
  };
  // lua_map writes its keys exactly as given, with no quotes, brackets or check: "a b" and "[1]"
  // both go through. The rule for keys belongs to lua_identifier_map alone.
  const std::vector<Case> cases = {
      {lua_integer(0), 0, "0"},
      {lua_integer(-42), 0, "-42"},
      {lua_integer(std::numeric_limits<std::int64_t>::min()), 0, "-9223372036854775808"},
      {lua_integer(std::numeric_limits<std::int64_t>::max()), 0, "9223372036854775807"},
      {lua_boolean(true), 0, "true"},
      {lua_boolean(false), 3, "false"},
      {lua_list({}), 0, "{\n}"},
      {lua_map({}), 2, "{\n    }"},
      {lua_identifier_map({}), 1, "{\n  }"},
      {lua_list({lua_integer(1), lua_list({})}), 1, "{\n    1,\n    {\n    },\n  }"},
      {lua_map({{"a b", lua_string("x")}, {"[1]", lua_boolean(true)}}), 0, "{\n  a b = \"x\",\n  [1] = true,\n}"},
  };
  for (const Case& c : cases) {
    std::string out;
    write_lua_value(out, c.value, c.depth);
    EXPECT_EQ(out, c.text);
  }
}

TEST(PackLua, IdentifierKeys) {
  struct Case {
    std::string key;
    bool ok;
  };
  // Reserved words are refused as whole words, so "end" fails and "ends" passes. "goto" is
  // accepted although Lua reserves it from 5.2 on.
  const std::vector<Case> cases = {
      {"WARRIOR_71", true}, {"c_4dd4669a", true}, {"DornwickUI", true},  {"_", true},      {"goto", true},
      {"ends", true},       {"", false},          {"71_WARRIOR", false}, {"end", false},   {"nil", false},
      {"a-b", false},       {"a b", false},       {"\xC3\xA9", false},   {"while", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_lua_identifier_key(c.key), c.ok) << c.key;
    std::string out = "before";
    // The key under test comes second on purpose. A writer that checked keys as it went would
    // already have written "fine = 1" before the refusal, and the last check of the loop would see
    // it. The map is built outside the try block, so the refusal has to come from writing, not
    // from building.
    const LuaDataValue map = lua_identifier_map({{"fine", lua_integer(1)}, {c.key, lua_integer(2)}});
    if (c.ok) {
      write_lua_value(out, map, 0);
      EXPECT_NE(out.find(c.key + " = 2,"), std::string::npos) << c.key;
      continue;
    }
    try {
      write_lua_value(out, map, 0);
      ADD_FAILURE() << "no refusal for " << c.key;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "a key the app made is no identifier");
    }
    EXPECT_EQ(out, "before") << "part of the map was written for " << c.key;
  }
}

// The table of a file text, the part between "local pack = " and the loader.
std::string_view table_text(std::string_view file) {
  // Both marks must be in the text, as neither search is checked. A newline inside a quoted value
  // is written as \010, so no pack content can match the end mark early. The result is a view into
  // the file text, which has to outlive it.
  const std::string_view start = "local pack = ";
  const std::size_t begin = file.find(start) + start.size();
  const std::size_t end = file.find("\nif addon == ");
  return file.substr(begin, end - begin);
}

// Splits at newlines and leaves them out. A final newline adds no empty last line, but an empty
// line in between is kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    // Without the check for npos, end + 1 would wrap to 0 and a last line with no newline would be
    // split off again forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

TEST(PackLua, PackShapes) {
  // No profiles, layouts or cooldown layouts and no modules-off list.
  Pack bare = small_pack();
  bare.profiles.clear();
  bare.layouts.clear();
  bare.cooldowns.clear();
  bare.cooldown_contents.clear();
  bare.modules_off.reset();
  const std::string bare_text = pack_lua_data(bare);
  // Profiles and layouts stay as empty tables, while cooldowns and modulesOff disappear with their
  // content. Matching up to the loader shows that nothing follows layouts.
  EXPECT_NE(bare_text.find("  profiles = {\n  },\n  layouts = {\n  },\n}\nif addon"), std::string::npos);
  EXPECT_EQ(bare_text.find("cooldowns"), std::string::npos);
  EXPECT_EQ(bare_text.find("modulesOff"), std::string::npos);

  // An empty modules-off list still gives the DornwickUI entry.
  Pack empty_modules = bare;
  empty_modules.modules_off = std::vector<std::string>{};
  EXPECT_NE(pack_lua_data(empty_modules).find("  modulesOff = {\n    DornwickUI = {\n    },\n  },\n}"),
            std::string::npos);

  // A folder in two groups takes the folders and the flag of the first group.
  Pack twice = bare;
  // X is in both groups. The first gives X, Y and false; if the later one won, the text would have
  // Z, X and true.
  twice.groups = {{std::nullopt, "a", {"X", "Y"}, std::nullopt, false}, {7, "b", {"Z", "X"}, std::nullopt, true}};
  twice.profiles = {{std::nullopt, "p-00000001", "X", "S", "I", std::nullopt, std::nullopt}};
  EXPECT_NE(pack_lua_data(twice).find("      folders = {\n        \"X\",\n        \"Y\",\n      },\n"
                                      "      interface = false,\n    },"),
            std::string::npos);

  // Up to format 5 profile ids come from the flavor and the folder, not the stored id.
  Pack old = bare;
  old.format = 5;
  old.profiles = {{std::nullopt, "stored", "Details_Core", "S", "I", std::nullopt, std::nullopt}};
  const std::string old_text = pack_lua_data(old);
  // The expected id is computed rather than spelled out, so this pins which inputs are used and
  // not the characters of the id.
  EXPECT_NE(old_text.find("      id = \"" + derive_profile_id(retail_flavor(), "Details_Core", std::nullopt) + "\","),
            std::string::npos);
  EXPECT_EQ(old_text.find("stored"), std::string::npos);

  // A content with a talent tree writes it after "at".
  Pack forever = bare;
  forever.flavor = &forever_flavor();
  forever.cooldowns = {{std::nullopt, "Mage", "MAGE", "MAGE", 2}};
  // With no spec the spec line is left out, and a negative value is written with its sign, as at =
  // -5.
  forever.cooldown_contents = {{std::nullopt, "Mage", "MAGE", "MAGE", "M", -5, 3}};
  EXPECT_NE(pack_lua_data(forever).find("    MAGE = {\n      class = \"MAGE\",\n      name = \"Mage\",\n"
                                        "      revision = 2,\n      import = \"M\",\n      at = -5,\n"
                                        "      tree = 3,\n    },"),
            std::string::npos);
}

// The LuaValue the saved-variables reader should build for a written value.
LuaValue expected_lua_value(const LuaDataValue& value) {
  const auto& v = value.value;
  if (const auto* text = std::get_if<std::string>(&v)) return LuaValue(*text);
  // Numbers are compared as doubles, which hold integers exactly up to 2^53. The values in these
  // packs are far below that.
  if (const auto* number = std::get_if<std::int64_t>(&v)) return LuaValue(static_cast<double>(*number));
  if (const auto* flag = std::get_if<bool>(&v)) return LuaValue(*flag);
  LuaTable table;
  auto add_entries = [&table](const std::vector<LuaDataEntry>& entries) {
    for (const LuaDataEntry& e : entries) table.push_back({e.key, expected_lua_value(e.value)});
  };
  if (const auto* map = std::get_if<LuaDataMap>(&v)) add_entries(map->entries);
  if (const auto* map = std::get_if<LuaDataIdentifierMap>(&v)) add_entries(map->entries);
  if (const auto* list = std::get_if<LuaDataList>(&v)) {
    // List items are written without keys, and Lua numbers such items from 1.
    double key = 1;
    for (const LuaDataValue& item : list->items) table.push_back({key++, expected_lua_value(item)});
  }
  return LuaValue(std::move(table));
}

TEST(PackLua, ReadsBackThroughTheSavedVariablesReader) {
  // Every printable and control character, quotes, backslashes and multi-byte text.
  std::string every;
  for (int c = 0; c < 0x80; ++c) every += static_cast<char>(c);
  // Adds UTF-8 sequences of two, three and four bytes. The text ends in a backslash, which must be
  // doubled or it would escape the closing quote.
  every += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\\"\\";

  Pack tricky = small_pack();
  tricky.profiles[0].import = every;
  // Looks like a Lua comment and a decimal escape but has to come back unchanged. If the backslash
  // were not doubled, \065 would be read as "A".
  tricky.profiles[1].source = "--[[ not a comment ]] \\065";
  tricky.layouts[0].import = "\r\n";
  tricky.character = "ignored";

  for (const Pack& pack : {small_pack(), tricky}) {
    const std::string text = pack_lua_data(pack);
    // The parser gets a plain assignment, so the word local and the loader code after the table
    // are left out.
    auto read = parse_saved_variables("pack = " + std::string(table_text(text)));
    ASSERT_TRUE(read.has_value()) << text;
    ASSERT_EQ(read->size(), 1u);
    const LuaValue& table = read->front().value;
    // The expected side comes from pack_lua_table(), so a mistake in the tree could go unnoticed
    // here. The checks that follow compare with the pack itself.
    EXPECT_EQ(table, expected_lua_value(pack_lua_table(pack)));

    // The values themselves, against the pack rather than the tree.
    EXPECT_EQ(*lua_table_get(table, "id")->as_string(), pack.id);
    EXPECT_EQ(*lua_table_get(table, "version")->as_number(), 6);
    const LuaTable& profiles = *lua_table_get(table, "profiles")->as_table();
    // Stops the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(profiles.size(), pack.profiles.size());
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      EXPECT_EQ(*lua_table_get(profiles[i].value, "import")->as_string(), pack.profiles[i].import);
      EXPECT_EQ(*lua_table_get(profiles[i].value, "source")->as_string(), pack.profiles[i].source);
    }
    const LuaValue* layout = &lua_table_get(table, "layouts")->as_table()->front().value;
    EXPECT_EQ(*lua_table_get(*layout, "import")->as_string(), pack.layouts[0].import);
    const LuaValue* mine = lua_table_get(*lua_table_get(table, "cooldowns"), "c_4dd4669a");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(*lua_table_get(*mine, "at")->as_number(), 1709287200);
  }
}

TEST(PackLua, ComparableText) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Each line end becomes a single newline and a last line without one gets it, but empty text
  // stays empty. An add-on list that never closes drops everything after it. The id rule goes by
  // indentation: the pack id at two spaces is removed, a profile id at six stays.
  const std::vector<Case> cases = {
      {"", ""},
      {"a\nb", "a\nb\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\n\nb\n", "a\n\nb\n"},
      {"x\n  addons = {\n    \"A\",\n  },\ny\n", "x\ny\n"},
      // Only the exact lines open and close the add-on list.
      {"   addons = {\n  addons = {}\n", "   addons = {\n  addons = {}\n"},
      {"x\n  addons = {\n    \"A\",\n", "x\n"},
      {"  id = \"abc\",\n      id = \"p-1\",\n", "      id = \"p-1\",\n"},
      {"  madeWith = \"1\",\n\t madeWith = \"2\",\n\xC2\xA0madeWith = \"3\",\n  madeWith=\"4\",\n",
       "  madeWith=\"4\",\n"},
      {"no addons line\n  }, \n", "no addons line\n  }, \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(pack_lua_comparable_text(c.in), c.out) << c.in;

  // Texts that differ only in the pack id, the add-on list and made-with texts compare
  // equal; a changed import does not.
  const Pack base = small_pack();
  const std::string base_text = pack_lua_comparable_text(pack_lua_data(base));
  EXPECT_EQ(base_text.find("0123456789abcdef"), std::string::npos);
  EXPECT_NE(base_text.find("      id = \"p-2917c055\",\n"), std::string::npos);
  Pack same = base;
  same.id = "fedcba9876543210";
  same.addon_folders = {"Other"};
  same.profiles[0].made_with = "v12";
  // This profile had no made-with text, so the file gains a whole madeWith line, which must vanish
  // without leaving a gap.
  same.profiles[2].made_with = "new";
  EXPECT_EQ(pack_lua_comparable_text(pack_lua_data(same)), base_text);
  Pack changed = base;
  changed.profiles[0].import = "DET2";
  EXPECT_NE(pack_lua_comparable_text(pack_lua_data(changed)), base_text);
  // Every line of the comparable form is a line of the file.
  const std::vector<std::string> file_lines = lines_of(pack_lua_data(base));
  // The reduction may drop lines but not rewrite them. The order of the lines is not checked here.
  for (const std::string& line : lines_of(base_text)) {
    EXPECT_NE(std::find(file_lines.begin(), file_lines.end(), line), file_lines.end()) << line;
  }
}

}  // namespace
}  // namespace brenmar
