/*
 * Checks how an add-on's TOC files are found in a game folder and what is read from them. The
 * finders match file names against the folder name, pass over links and folders, and return paths
 * in a fixed order; the title, version and Wago ID readers then work through the files in that
 * order. Most tests build a small Interface/AddOns tree on disk and ask both the single-value
 * readers and read_addon_toc_summary, which must agree. The last test covers the modification time
 * of the Pack.lua file.
 */
#include "game/toc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A coloured chunk at the start of a title keeps its text, but one that follows visible text is
// dropped whole, as with "(Beta)". Codes are case-sensitive, and a pipe that starts no known code
// is removed by itself.
TEST(StripTitleCodes, RemovesTheGamesEscapeCodes) {
  struct Case {
    std::string_view value;
    std::string_view want;
  };
  // A colour code is "|c" plus 8 bytes, which need not be hex digits. In "|cff00ff\xC3\xA9x" the 8
  // bytes are "ff00ff" and the two bytes of one character, so "x" is left. One more digit in front
  // would end the 8 bytes inside that character, so there only the pipe goes.
  const Case cases[] = {
      {"Plain Name", "Plain Name"},
      {"|cff00ff00My|r Addon", "My Addon"},
      {"Name |cff888888(Beta)|r", "Name "},
      {"|cFFFFFFFF|r", ""},
      {"|cff00ff00 |r|cffff0000Red|r", " Red"},  // a blank coloured chunk shows nothing yet
      {"A||B", "A|B"},
      {"||", "|"},
      {"|cffffffff||x|r", "|x"},
      {"|TInterface\\Icons\\x:16|t Name", " Name"},
      {"Name |TInterface\\Icons\\x:16", "Name "},
      {"|Aatlas-name|a Name", " Name"},
      {"Name |Aatlas", "Name "},
      {"|cff00ff", "cff00ff"},                      // too short for a colour code
      {"|cff00ff0\xC3\xA9x", "cff00ff0\xC3\xA9x"},  // 8 bytes would cut a character
      {"|cff00ff\xC3\xA9x", "x"},                   // 8 bytes ending on a boundary, whatever they are
      {"|CffffffffName", "CffffffffName"},
      {"Name|R", "NameR"},
      {"Name|", "Name"},
      {"|xName", "xName"},
      {"|cff00ff00A|cffff0000B|rC", "ABC"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_title_codes(c.value), c.want) << c.value;
}

TEST(IsAddonTocName, MatchesTheFolderNameIgnoringAsciiCase) {
  struct Case {
    const char* file;
    bool want;
  };
  // After the folder name comes either ".toc" directly or a '-' or '_' and then any valid UTF-8
  // text, even none, as in "MyAddon-.toc". The separator is what keeps MyAddonExtra.toc from being
  // taken for a file of MyAddon.
  const Case cases[] = {
      {"MyAddon.toc", true},         {"myaddon_Mainline.toc", true},
      {"MyAddon-Classic.TOC", true}, {"MYADDON.Toc", true},
      {"MyAddon-.toc", true},        {"MyAddon_x.toc", true},
      {"MyAddonExtra.toc", false},   {"Other.toc", false},
      {"MyAddon.txt", false},        {"MyAddon", false},
      {"MyAddon_toc", false},        {"MyAddon.toc.bak", false},
      {"MyAddon-\xFF.toc", false},   {".toc", false},
      {"MyAddon .toc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_addon_toc_name("MyAddon", c.file), c.want) << c.file;
  // The bytes C3 A9 are the same on both sides here, while the next line has C3 89, the capital
  // form of that letter, which must count as a different name.
  EXPECT_TRUE(is_addon_toc_name("Caf\xC3\xA9", "CAF\xC3\xA9.toc"));
  EXPECT_FALSE(is_addon_toc_name("Caf\xC3\xA9", "CAF\xC3\x89.toc"));  // only ASCII case is ignored
}

// Gives each test its own temporary directory to act as the game folder, with helpers that place
// files under Interface/AddOns. The tests call toc() without making the add-on folder first, so
// they rely on write_file to make missing parents.
class TocFolder : public ::testing::Test {
 protected:
  fs::path addon(std::string_view name) { return dir_ / "Interface/AddOns" / name; }
  void toc(std::string_view folder, std::string_view file, std::string_view text) {
    write_file(addon(folder) / file, text);
  }
  TempDir dir_;
};

TEST_F(TocFolder, ListsTheFolderNamedFileFirstAndSkipsLinksAndFolders) {
  toc("MyAddon", "MyAddon_Mainline.toc", "## Title: Mainline\n");
  toc("MyAddon", "MyAddon.toc", "## Title: Main\n");
  toc("MyAddon", "MyAddon-Classic.TOC", "## Title: Classic\n");
  toc("MyAddon", "MyAddonExtra.toc", "## Title: Extra\n");
  toc("MyAddon", "Other.toc", "## Title: Other\n");
  // A folder and a link whose names would pass is_addon_toc_name, so their absence from the result
  // shows that the kind of entry is tested as well as the name.
  fs::create_directories(addon("MyAddon") / "MyAddon_Folder.toc");
  fs::create_symlink(addon("MyAddon") / "MyAddon.toc", addon("MyAddon") / "MyAddon_Link.toc");

  // The files were written in another order. MyAddon.toc leads because it is named exactly after
  // the folder; the others follow by byte value, '-' (0x2D) before '_' (0x5F).
  const std::vector<fs::path> want = {addon("MyAddon") / "MyAddon.toc", addon("MyAddon") / "MyAddon-Classic.TOC",
                                      addon("MyAddon") / "MyAddon_Mainline.toc"};
  EXPECT_EQ(addon_toc_files(dir_.path(), "MyAddon"), want);
  // scan_addons_folder is handed the AddOns folder itself, while addon_toc_files starts from the
  // game folder and has to find Interface/AddOns first.
  EXPECT_EQ(scan_addons_folder(dir_ / "Interface/AddOns", "MyAddon"), want);
  EXPECT_EQ(read_toc_title(dir_.path(), "MyAddon"), "Main");
  EXPECT_TRUE(addon_folder_has_entries(dir_ / "Interface/AddOns", "MyAddon"));
}

TEST_F(TocFolder, FindsTwinsThatDifferOnlyInCase) {
  // Every part of this path differs in case from the usual one, the Interface and AddOns folders
  // included. The path returned must keep the spelling found on disk, or it could not be opened on
  // a case-sensitive file system.
  write_file(dir_ / "interface/addons/MYADDON/myaddon.toc", "## Title: Twin\n");
  EXPECT_EQ(read_toc_title(dir_.path(), "MyAddon"), "Twin");
  EXPECT_EQ(addon_toc_files(dir_.path(), "MyAddon"),
            std::vector<fs::path>{dir_ / "interface/addons/MYADDON/myaddon.toc"});
}

TEST_F(TocFolder, RefusesALinkedAddonFolderOrAddOnsFolder) {
  toc("Real", "Real.toc", "## Title: Real\n");
  fs::create_directory_symlink(addon("Real"), addon("Linked"));
  EXPECT_TRUE(addon_toc_files(dir_.path(), "Linked").empty());
  // A refused folder counts as having no TOC file, hence nullopt and not the empty text that
  // stands for a TOC without a version.
  EXPECT_EQ(read_toc_version(dir_.path(), "Linked"), std::nullopt);

  TempDir other;
  fs::create_directories(other / "Interface");
  // The link leads to a folder where Real does have a TOC file, so an empty answer can only come
  // from refusing the linked AddOns folder.
  fs::create_directory_symlink(dir_ / "Interface/AddOns", other / "Interface/AddOns");
  EXPECT_TRUE(addon_toc_files(other.path(), "Real").empty());
  EXPECT_EQ(read_toc_title(other.path(), "Real"), std::nullopt);
}

TEST_F(TocFolder, TitleFallsThroughFilesAndFolder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> title;
  };
  // The filler alone is kTocCap bytes, so the title line in front pushes the file over the cap.
  // The file is then skipped whole, even though its title stands at the very start.
  const std::string big = "## Title: Too big\n" + std::string(kTocCap, '#');
  // A file offers its first title line and nothing else: if that is blank once codes and spaces
  // are removed, the next file is asked, not a later line of the same file. Trimming comes after
  // code removal, so "|TInterface\\x:0|t Name" gives "Name" without the space.
  const Case cases[] = {
      {"first file", {{"A.toc", "## Title: First\r\n"}, {"A_B.toc", "## Title: Second\n"}}, "First"},
      {"only colour codes", {{"A.toc", "## Title: |cffffffff|r\n"}, {"A_B.toc", "## Title: Second\n"}}, "Second"},
      {"only the first title line", {{"A.toc", "## Title: \n## Title: Later\n"}, {"A_B.toc", "## Title: B\n"}}, "B"},
      {"lower-case tag", {{"A.toc", "## title: x\n"}}, std::nullopt},
      {"leading spaces", {{"A.toc", "   ## Title:   Spaced  \r\n"}}, "Spaced"},
      {"too big", {{"A.toc", big}, {"A_B.toc", "## Title: Next\n"}}, "Next"},
      {"at the cap", {{"A.toc", "## Title: Fits\n" + std::string(kTocCap - 16, '#')}}, "Fits"},
      {"invalid UTF-8 replaced", {{"A.toc", "## Title: Caf\xE9\n"}}, "Caf\xEF\xBF\xBD"},
      {"texture then name", {{"A.toc", "## Title: |TInterface\\x:0|t Name\n"}}, "Name"},
      {"unclosed texture", {{"A.toc", "## Title: Name |TInterface\\x:0\n"}}, "Name"},
      {"no title", {{"A.toc", "## Interface: 110000\n"}}, std::nullopt},
      {"after a byte-order mark", {{"A.toc", "\xEF\xBB\xBF## Title: Marked\r\n"}}, "Marked"},
      {"only one byte-order mark dropped",
       {{"A.toc", "\xEF\xBB\xBF\xEF\xBB\xBF## Title: Twice\n"}, {"A_B.toc", "## Title: B\n"}},
       "B"},
  };
  for (const Case& c : cases) {
    // A fresh game folder for each case, because the cases share the add-on name A and would
    // otherwise see each other's files.
    TempDir game;
    for (const auto& [file, text] : c.files) write_file(game / "Interface/AddOns/A" / file, text);
    EXPECT_EQ(read_toc_title(game.path(), "A"), c.title) << c.name;
    // With no title in any file this reader falls back to the folder name, so a caller gets "A"
    // where read_toc_title gives nullopt.
    EXPECT_EQ(toc_title_or_folder(game.path(), "A"), c.title.value_or("A")) << c.name;
    EXPECT_EQ(read_addon_toc_summary(game / "Interface/AddOns", "A").title, c.title) << c.name;
  }
}

TEST_F(TocFolder, VersionIsNoneEmptyOrTheFirstFound) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> version;
  };
  // Three outcomes are kept apart: nullopt when there is no TOC file, empty text when there is one
  // but no version can be read from it, and otherwise the first version found. A file of kTocCap +
  // 1 bytes still counts as present.
  const Case cases[] = {
      {"no TOC file", {{"readme.txt", "## Version: 1\n"}}, std::nullopt},
      {"no version line", {{"A.toc", "## Title: A\n"}}, ""},
      {"unreadable only", {{"A.toc", std::string(kTocCap + 1, ' ')}}, ""},
      {"first file", {{"A.toc", "## Version: 1.0\n"}, {"A_B.toc", "## Version: 2.0\n"}}, "1.0"},
      {"empty value falls through",
       {{"A.toc", "## Version:   \n## Version: 3\n"}, {"A_B.toc", "## Version: 2\n"}},
       "2"},
      {"trimmed", {{"A.toc", "\t## Version:  v1.2 beta \r\n"}}, "v1.2 beta"},
      {"after a byte-order mark", {{"A.toc", "\xEF\xBB\xBF## Version: 1.2\r\n## Title: A\r\n"}}, "1.2"},
  };
  for (const Case& c : cases) {
    TempDir game;
    for (const auto& [file, text] : c.files) write_file(game / "Interface/AddOns/A" / file, text);
    EXPECT_EQ(read_toc_version(game.path(), "A"), c.version) << c.name;
    // The summary holds its version as plain text, so a missing TOC file and a missing version
    // both come out empty there.
    EXPECT_EQ(read_addon_toc_summary(game / "Interface/AddOns", "A").version, c.version.value_or("")) << c.name;
  }
}

// Unlike the title and version, an empty first line does not settle the matter for its file: the
// later lines are searched too, and then the other files.
TEST_F(TocFolder, WagoIdNeedsAValueOnAnyLine) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool want;
  };
  const Case cases[] = {
      {"empty id", {{"A.toc", "## X-Wago-ID:   \n"}}, false},
      {"later line of the same file", {{"A.toc", "## X-Wago-ID:\n## X-Wago-ID: abc\n"}}, true},
      {"second file", {{"A.toc", "## Title: A\n"}, {"A_B.toc", "  ## X-Wago-ID: 6b1\r\n"}}, true},
      {"other case", {{"A.toc", "## x-wago-id: abc\n"}}, false},
      {"too big", {{"A.toc", "## X-Wago-ID: abc\n" + std::string(kTocCap, ' ')}}, false},
      {"no TOC", {}, false},
      {"after a byte-order mark", {{"A.toc", "\xEF\xBB\xBF## X-Wago-ID: abc\n"}}, true},
  };
  for (const Case& c : cases) {
    TempDir game;
    // The "no TOC" case writes no file, so the folder is made here to test an add-on folder that
    // exists but is empty.
    fs::create_directories(game / "Interface/AddOns/A");
    for (const auto& [file, text] : c.files) write_file(game / "Interface/AddOns/A" / file, text);
    EXPECT_EQ(any_toc_has_wago_id(game.path(), "A"), c.want) << c.name;
    EXPECT_EQ(read_addon_toc_summary(game / "Interface/AddOns", "A").has_wago_id, c.want) << c.name;
  }
}

// The fields are settled independently. The title in A.toc is blank once its colour codes are
// gone, so "Bee" comes from A_B.toc, as does version 2, while the Wago ID is still taken from
// A.toc.
TEST_F(TocFolder, SummaryReadsEachFieldFromItsOwnFirstFile) {
  toc("A", "A.toc", "## Title: |cff000000|r\n## X-Wago-ID: w\n");
  toc("A", "A_B.toc", "## Title: Bee\n## Version: 2\n");
  toc("A", "A_C.toc", "## Title: Sea\n## Version: 3\n");
  const AddonTocSummary want{true, "Bee", "2", true};
  EXPECT_EQ(read_addon_toc_summary(dir_ / "Interface/AddOns", "A"), want);
  EXPECT_EQ(read_addon_toc_summary(dir_ / "Interface/AddOns", "Missing"), AddonTocSummary{});
  EXPECT_FALSE(addon_folder_has_entries(dir_ / "Interface/AddOns", "Missing"));
}

TEST_F(TocFolder, PackLuaTimeOfAPlainFileOnly) {
  const fs::path pack = addon("BrenmarUI") / "Pack.lua";
  write_file(pack, "return {}");
  auto set_time = [](const fs::path& p, std::int64_t sec, long nsec) {
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  // Nanoseconds are cut down to whole milliseconds: 1700000000 s and 123456789 ns give 1700000000
  // * 1000 + 123.
  set_time(pack, 1700000000, 123456789);
  EXPECT_EQ(pack_lua_modified_ms(dir_.path()), 1700000000123);
  // The epoch itself is a valid time and must give 0, which callers have to keep apart from
  // nullopt.
  set_time(pack, 0, 0);
  EXPECT_EQ(pack_lua_modified_ms(dir_.path()), 0);
  // One nanosecond before the epoch, written as -1 s plus 999999999 ns. Times before 1970 give no
  // value.
  set_time(pack, -1, 999999999);
  EXPECT_EQ(pack_lua_modified_ms(dir_.path()), std::nullopt);

  TempDir linked;
  fs::create_directories(linked / "Interface/AddOns/BrenmarUI");
  fs::create_symlink(pack, linked / "Interface/AddOns/BrenmarUI/Pack.lua");
  EXPECT_EQ(pack_lua_modified_ms(linked.path()), std::nullopt);

  TempDir folder;
  fs::create_directories(folder / "Interface/AddOns/BrenmarUI/Pack.lua");
  EXPECT_EQ(pack_lua_modified_ms(folder.path()), std::nullopt);
  EXPECT_EQ(pack_lua_modified_ms(folder / "missing"), std::nullopt);
}

}  // namespace
}  // namespace brenmar
