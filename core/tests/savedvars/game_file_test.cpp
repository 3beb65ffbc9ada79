// A file written the way the game writes saved variables: tabs, bracketed string
// keys, a trailing "," after every entry, and a "-- [n]" comment after each element
// of an array.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "savedvars/lua_text.h"
#include "savedvars/saved_variables.h"

namespace brenmar {
namespace {

constexpr std::string_view kGameFile = R"(
BrenmarCreatorDB = {
	["capture"] = {
		["version"] = 5,
		["character"] = "Thalwen",
		["realm"] = "Argent Dawn",
		["at"] = 1712345678,
		["addons"] = {
			["Details"] = true,
			["BrenmarUI"] = true,
		},
		["layouts"] = {
			["1440p"] = {
				["name"] = "Main \"raid\" layout",
				["import"] = "0 50 1 0\n1 2\\3",
			},
		},
		["scale"] = 0.6399999856948853,
		["offset"] = -12.5,
	},
	["history"] = {
		"first", -- [1]
		"second", -- [2]
		{
			["at"] = 1712340000,
			["tags"] = {
				"a", -- [1]
				"b", -- [2]
			},
		}, -- [3]
	},
	["minimap"] = {
		["hide"] = false,
	},
	["note"] = "line one\
line two",
}
BrenmarCreatorCharDB = {
	["seen"] = {
		3, -- [1]
		1.5, -- [2]
		-4, -- [3]
	},
}
)";

const LuaValue& at(const LuaValue& table, std::string_view key) {
  static const LuaValue missing;
  const LuaValue* v = lua_table_get(table, key);
  return v != nullptr ? *v : missing;
}

void expect_game_file(std::string_view bytes) {
  auto read = parse_saved_variables(bytes);
  ASSERT_TRUE(read.has_value()) << testing::error_text(read.error());
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].name, "BrenmarCreatorDB");
  EXPECT_EQ((*read)[1].name, "BrenmarCreatorCharDB");

  const LuaValue& db = (*read)[0].value;
  const LuaValue& capture = at(db, "capture");
  EXPECT_EQ(at(capture, "version"), LuaValue(5));
  EXPECT_EQ(at(capture, "character"), LuaValue("Thalwen"));
  EXPECT_EQ(at(capture, "at"), LuaValue(1712345678.0));
  EXPECT_EQ(testing::lua_text(at(capture, "addons")), R"({["Details"]=true,["BrenmarUI"]=true})");
  const LuaValue& layout = at(at(capture, "layouts"), "1440p");
  EXPECT_EQ(at(layout, "name"), LuaValue("Main \"raid\" layout"));
  EXPECT_EQ(at(layout, "import"), LuaValue("0 50 1 0\n1 2\\3"));
  EXPECT_EQ(at(capture, "scale"), LuaValue(0.6399999856948853));
  EXPECT_EQ(at(capture, "offset"), LuaValue(-12.5));

  EXPECT_EQ(testing::lua_text(at(db, "history")),
            R"({[1]="first",[2]="second",[3]={["at"]=1712340000,["tags"]={[1]="a",[2]="b"}}})");
  EXPECT_EQ(at(at(db, "minimap"), "hide"), LuaValue(false));
  EXPECT_EQ(at(db, "note"), LuaValue("line one\nline two"));
  EXPECT_EQ(testing::lua_text((*read)[1].value), R"({["seen"]={[1]=3,[2]=1.5,[3]=-4}})");
}

TEST(GameFile, ReadsWithArrayComments) {
  expect_game_file(kGameFile);
}

TEST(GameFile, ReadsWithWindowsLineEnds) {
  std::string crlf;
  for (char c : kGameFile) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // The escaped line break in "note" is now a backslash before a CR, which no saved
  // file holds; keep that one a plain LF.
  const std::string escaped_crlf = "one\\\r\n";
  crlf.replace(crlf.find(escaped_crlf), escaped_crlf.size(), "one\\\n");
  expect_game_file(crlf);
}

TEST(GameFile, ALongCommentAnywhereRefusesTheFile) {
  std::string file(kGameFile);
  file.replace(file.find("-- [2]"), 6, "--[[2]]");
  auto read = parse_saved_variables(file);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), SavedVariablesError::syntax(file.find("--[[2]]")));
}

}  // namespace
}  // namespace brenmar
