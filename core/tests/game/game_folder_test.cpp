/*
 * Covers the way from a folder text to a recognised game install: parsing the info file, cleaning
 * and comparing folder texts, collecting candidates, and searching folders for flavors. Text
 * functions run through tables of cases, while the others work on temporary trees. The searches
 * build on the parser, since a folder counts as an install only when its info file yields a known
 * code. Links in place of a folder or info file are passed over, while the fixed names are also
 * found in another letter case.
 */
#include "game/game_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

const std::string kRetailFolderInfo = "Product Flavor!STRING:0\nwow\n";
const std::string kBetaFolderInfo = "Product Flavor!STRING:0\r\nwow_classic_beta\r\n";
const std::string kForeverFolderInfo = "Product Flavor!STRING:0\nwowf\n";

// The info file is what turns a folder into an install here. Writing it also creates the missing
// folders above it.
void make_flavor_folder(const fs::path& folder, std::string_view info) {
  write_file(folder / ".flavor.info", info);
}

TEST(ParseFlavorInfo, ReadsTheCodeAfterTheHeaderLine) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> want;
  };
  // Blank lines are skipped and both lines are trimmed, also of Unicode spaces such as U+3000 and
  // U+00A0. A byte-order mark is not trimmed, so it stays in front of the header, which then no
  // longer matches. The header must match exactly, letter case included, and one byte that is not
  // UTF-8 refuses the whole text.
  const Case cases[] = {
      {"plain", "Product Flavor!STRING:0\nwow\n", "wow"},
      {"spaces and CR", "\n  \r\n  Product Flavor!STRING:0 \r\n\r\n\t wow_classic_beta \r\n", "wow_classic_beta"},
      {"no final newline", "Product Flavor!STRING:0\nwowf", "wowf"},
      {"code keeps inner spaces", "Product Flavor!STRING:0\nwow x\n", "wow x"},
      {"Unicode space trimmed", "Product Flavor!STRING:0\n\xE3\x80\x80wow\xC2\xA0\n", "wow"},
      {"later lines ignored", "Product Flavor!STRING:0\nwow\nwowf\n", "wow"},
      {"byte-order mark", "\xEF\xBB\xBFProduct Flavor!STRING:0\nwow\n", std::nullopt},
      {"header only", "Product Flavor!STRING:0\n\n  \n", std::nullopt},
      {"other header", "Product Flavor!STRING:1\nwow\n", std::nullopt},
      {"lower-case header", "product flavor!string:0\nwow\n", std::nullopt},
      {"code first", "wow\nProduct Flavor!STRING:0\n", std::nullopt},
      {"not UTF-8", "Product Flavor!STRING:0\nwow\xFF\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_flavor_info(c.bytes), c.want) << c.name;
}

TEST(ReadFlavorInfo, ReadsOnlyAPlainFileWithinItsCap) {
  TempDir dir;
  // The header and code lines take 24 and 4 bytes with their newlines, so the spaces fill the rest
  // up to the cap. The check below catches a miscount.
  const std::string at_cap = "Product Flavor!STRING:0\nwow\n" + std::string(kFlavorInfoCap - 28, ' ');
  ASSERT_EQ(at_cap.size(), kFlavorInfoCap);
  write_file(dir / "at_cap/.flavor.info", at_cap);
  // The added byte is a space, which means nothing to the parser, so size is the only reason for
  // this refusal.
  write_file(dir / "above/.flavor.info", at_cap + " ");
  write_file(dir / "real/.flavor.info", kRetailFolderInfo);
  fs::create_directory(dir / "linked");
  // The linked file is valid and small, so only the link itself can cause the refusal.
  fs::create_symlink(dir / "real/.flavor.info", dir / "linked/.flavor.info");
  fs::create_directories(dir / "folder/.flavor.info");
  write_file(dir / "twin/.FLAVOR.info", kRetailFolderInfo);

  EXPECT_EQ(read_flavor_info(dir / "at_cap"), "wow");
  EXPECT_EQ(read_flavor_info(dir / "above"), std::nullopt);
  EXPECT_EQ(read_flavor_info(dir / "linked"), std::nullopt);
  EXPECT_EQ(read_flavor_info(dir / "folder"), std::nullopt);
  EXPECT_EQ(read_flavor_info(dir / "missing"), std::nullopt);
  EXPECT_EQ(read_flavor_info(dir / "twin"), "wow");
}

TEST(FolderFromText, GivesAbsoluteFoldersOnly) {
  struct Case {
    std::string text;
    std::optional<fs::path> want;
  };
  // Outer spaces are trimmed first, then slashes and backslashes at the end. "/" and "//" have
  // nothing left after that and are refused. The last text needs its length of 7 given: as a plain
  // literal it would end at the zero byte and pass as "/ga".
  const Case cases[] = {
      {"/games/wow", fs::path("/games/wow")},
      {"  /games/wow///\\ \r\n", fs::path("/games/wow")},
      {"\xC2\xA0/a b/\xE3\x80\x80", fs::path("/a b")},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"games/wow", std::nullopt},
      {"C:\\Games\\WoW", std::nullopt},
      {"", std::nullopt},
      {std::string("/ga\0mes", 7), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(folder_from_text(c.text), c.want) << c.text;
}

TEST(SameGameFolder, ComparesNormalisedTexts) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Before comparing, backslashes become slashes, slashes at the end go, and letters turn to lower
  // case. A byte that is not valid UTF-8 counts as U+FFFD, so "/a" with FF equals "/a" with EF BF
  // BD. Lower-casing does not turn ß into ss, so STRASSE and straße remain different.
  const Case cases[] = {
      {"C:\\Games\\WoW", "c:/games/wow/", true},
      {"/Games/WoW//", "\\games\\wow", true},
      {"/ÉTÉ/WoW", "/été/wow", true},
      {"/ΣΟΦΟΣ", "/σοφος", true},  // the final sigma lower-cases to ς
      {"/ΣΟΦΟΣ", "/σοφοσ", false},
      {"/İ", "/i\xCC\x87", true},  // full lower-casing grows the text
      {"/Games/WoW", "/Games/WoW2", false},
      {"/a\xFF", "/a\xEF\xBF\xBD", true},
      {"/STRASSE", "/straße", false},
      {"/", "\\\\", true},  // both come down to the empty text
      {"C:\\", "c:", true},
      {"", "/a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_game_folder(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(CollectInstallCandidates, OrdersSourcesAndDropsRepeats) {
  struct Case {
    const char* name;
    std::optional<std::string_view> uninstall;
    std::optional<std::string_view> install_path;
    std::vector<fs::path> db;
    std::vector<fs::path> want;
  };
  // The uninstall location comes first, then the install path with its parent, then the database
  // folders. In the repeats case three spellings of /Games/WoW leave one entry, in the spelling
  // met first, and /games is listed once. The parent of "/WoW" is "/", which is kept here although
  // the same text on its own would be refused.
  const Case cases[] = {
      {"all sources",
       "/u/WoW",
       "/p/WoW/_retail_\\",
       {"/d/One", "/d/Two"},
       {"/u/WoW", "/p/WoW/_retail_", "/p/WoW", "/d/One", "/d/Two"}},
      {"repeats in other forms", "/Games/WoW", "/games/wow/", {"/GAMES/WOW", "/games"}, {"/Games/WoW", "/games"}},
      {"unusable texts skipped", "relative", "  ", {"also/relative", "/ok"}, {"/ok"}},
      {"nothing given", std::nullopt, std::nullopt, {}, {}},
      {"parent of a top folder", std::nullopt, "/WoW", {}, {"/WoW", "/"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collect_install_candidates(c.uninstall, c.install_path, c.db), c.want) << c.name;
  }
}

TEST(DefaultFolders, TakesTheFirstUsualNameUnderEachMount) {
  TempDir dir;
  fs::create_directories(dir / "one/Games/World of Warcraft");
  fs::create_directories(dir / "one/Battle.net/World of Warcraft");
  fs::create_directories(dir / "two/program files (x86)/world of warcraft");
  fs::create_directories(dir / "three/Elsewhere/World of Warcraft");
  fs::create_directories(dir / "four/target");
  // The link has a usual name and leads to a real folder, but it is passed over and the search
  // goes on to the next usual name. That is why the Battle.net folder is the answer for this
  // mount.
  fs::create_directory_symlink(dir / "four/target", dir / "four/World of Warcraft");
  fs::create_directories(dir / "four/Battle.net/World of Warcraft");
  write_file(dir / "five/World of Warcraft", "a file");

  // Both folders have usual names, and the one under Games is tried before the one under
  // Battle.net.
  EXPECT_EQ(default_folder_under_root(dir / "one"), dir / "one/Games/World of Warcraft");
  // The result carries the spelling found on disk, not that of the name looked for.
  EXPECT_EQ(default_folder_under_root(dir / "two"), dir / "two/program files (x86)/world of warcraft");
  EXPECT_EQ(default_folder_under_root(dir / "three"), std::nullopt);
  EXPECT_EQ(default_folder_under_root(dir / "four"), dir / "four/Battle.net/World of Warcraft");
  EXPECT_EQ(default_folder_under_root(dir / "five"), std::nullopt);
  const std::vector<fs::path> mounts = {dir / "three", dir / "four", dir / "missing", dir / "one"};
  const std::vector<fs::path> want = {dir / "four/Battle.net/World of Warcraft", dir / "one/Games/World of Warcraft"};
  // Each mount gives at most one folder, in the order of the mounts. Those without a match, or
  // that do not exist, are skipped without an error.
  EXPECT_EQ(default_game_folders(mounts), want);
}

TEST(ScanGameFolder, FindsFlavorSubfoldersOnceInFlavorOrder) {
  TempDir dir;
  const fs::path game = dir / "Games/WoW";
  make_flavor_folder(game / "_retail_", kRetailFolderInfo);
  make_flavor_folder(game / "_beta_", kBetaFolderInfo);
  // This info file parses well but its code belongs to no flavor, so the folder is left out. The
  // _bom_ folder below fails earlier, in the parser.
  make_flavor_folder(game / "_unknown_", "Product Flavor!STRING:0\nwowz\n");
  make_flavor_folder(game / "_bom_", "\xEF\xBB\xBF" + kForeverFolderInfo);
  fs::create_directories(game / "Data");
  make_flavor_folder(dir / "elsewhere", kForeverFolderInfo);
  fs::create_directory_symlink(dir / "elsewhere", game / "_classic_");
  make_flavor_folder(game, kForeverFolderInfo);  // the given folder itself is never an install

  // These are four spellings of one folder: itself, with a final slash, in lower case, and itself
  // again. The installs come out once, with paths built on the first spelling.
  const std::vector<fs::path> twice = {game, fs::path(game.native() + "/"), dir / "games/wow", game};
  const std::vector<GameInstall> want = {
      {game / "_beta_", &forever_beta_flavor(), "Forever Beta"},
      {game / "_retail_", &retail_flavor(), "Retail"},
  };
  EXPECT_EQ(scan_game_folder(twice), want);

  // The order comes from the flavor table, not from the names.
  fs::rename(game / "_beta_", game / "zz_beta");
  make_flavor_folder(dir / "Other/a_forever", kForeverFolderInfo);
  const std::vector<fs::path> two = {game, dir / "Other", dir / "missing"};
  const std::vector<GameInstall> ordered = {
      {dir / "Other/a_forever", &forever_flavor(), "Forever"},
      {game / "zz_beta", &forever_beta_flavor(), "Forever Beta"},
      {game / "_retail_", &retail_flavor(), "Retail"},
  };
  EXPECT_EQ(scan_game_folder(two), ordered);
}

TEST(DetectGameFolder, TakesTheChosenFolderOrItsSubfolders) {
  TempDir dir;
  make_flavor_folder(dir / "flavor", kRetailFolderInfo);
  // A readable info file with an unknown code settles the matter: the result is empty, and the
  // valid _retail_ below is not tried. The "broken" folder differs, as its info file does not
  // parse, so it counts as having none and its subfolders are scanned.
  make_flavor_folder(dir / "unknown", "Product Flavor!STRING:0\nwowz\n");
  make_flavor_folder(dir / "unknown/_retail_", kRetailFolderInfo);
  make_flavor_folder(dir / "parent/_retail_", kRetailFolderInfo);
  make_flavor_folder(dir / "parent/_classic_", kForeverFolderInfo);
  write_file(dir / "broken/.flavor.info", "nonsense");
  make_flavor_folder(dir / "broken/_retail_", kRetailFolderInfo);
  fs::create_directory_symlink(dir / "flavor", dir / "link");

  using List = std::vector<GameInstall>;
  EXPECT_EQ(detect_game_folder(dir / "flavor"), (List{{dir / "flavor", &retail_flavor(), "Retail"}}));
  EXPECT_EQ(detect_game_folder(dir / "unknown"), List{});
  EXPECT_EQ(detect_game_folder(dir / "parent"), (List{{dir / "parent/_classic_", &forever_flavor(), "Forever"},
                                                      {dir / "parent/_retail_", &retail_flavor(), "Retail"}}));
  EXPECT_EQ(detect_game_folder(dir / "broken"), (List{{dir / "broken/_retail_", &retail_flavor(), "Retail"}}));
  // The same folder is accepted when named directly, so it is the link that is refused.
  EXPECT_EQ(detect_game_folder(dir / "link"), List{});
  EXPECT_EQ(detect_game_folder(dir / "missing"), List{});
}

TEST(FindFlavorSubfolder, WalksFoldersInOrderAndSkipsLinks) {
  TempDir dir;
  make_flavor_folder(dir / "a/_retail_", kRetailFolderInfo);
  make_flavor_folder(dir / "b/_z_", kBetaFolderInfo);
  // Both subfolders of b carry the beta code. The answer is _y_, the first by name, although _z_
  // was made earlier.
  make_flavor_folder(dir / "b/_y_", kBetaFolderInfo);
  make_flavor_folder(dir / "target", kForeverFolderInfo);
  fs::create_directories(dir / "c");
  fs::create_directory_symlink(dir / "target", dir / "c/_classic_");
  make_flavor_folder(dir / "d/_classic_", kForeverFolderInfo);

  const std::vector<fs::path> folders = {dir / "missing", dir / "a", dir / "b", dir / "c", dir / "d"};
  EXPECT_EQ(find_flavor_subfolder(folders, retail_flavor()), dir / "a/_retail_");
  EXPECT_EQ(find_flavor_subfolder(folders, forever_beta_flavor()), dir / "b/_y_");
  // The link in c has a matching target but does not end the search, which goes on to d.
  EXPECT_EQ(find_flavor_subfolder(folders, forever_flavor()), dir / "d/_classic_");
  const std::vector<fs::path> only_link = {dir / "c"};
  EXPECT_EQ(find_flavor_subfolder(only_link, forever_flavor()), std::nullopt);

  // The folder itself is taken when it already has the wanted flavor; otherwise its subfolders are
  // searched. So a caller may hand over either the flavor folder or the game folder above it.
  EXPECT_EQ(resolve_flavor_folder(dir / "a/_retail_", retail_flavor()), dir / "a/_retail_");
  EXPECT_EQ(resolve_flavor_folder(dir / "a", retail_flavor()), dir / "a/_retail_");
  // The folder is a valid install, but of another flavor, and none of its subfolders has the
  // wanted one.
  EXPECT_EQ(resolve_flavor_folder(dir / "a/_retail_", forever_flavor()), std::nullopt);
  EXPECT_EQ(resolve_flavor_folder(dir / "c/_classic_", forever_flavor()), std::nullopt);
  EXPECT_EQ(resolve_flavor_folder(dir / "missing", forever_flavor()), std::nullopt);
}

TEST(WtfFolderExists, WantsARealFolder) {
  TempDir dir;
  fs::create_directories(dir / "real/WTF");
  fs::create_directories(dir / "twin/wtf");
  write_file(dir / "file/WTF", "x");
  fs::create_directories(dir / "link");
  fs::create_directory_symlink(dir / "real/WTF", dir / "link/WTF");
  EXPECT_TRUE(wtf_folder_exists(dir / "real"));
  // The folder is called "wtf" on disk and still counts, whereas a plain file or a link with the
  // exact name does not.
  EXPECT_TRUE(wtf_folder_exists(dir / "twin"));
  EXPECT_FALSE(wtf_folder_exists(dir / "file"));
  EXPECT_FALSE(wtf_folder_exists(dir / "link"));
  EXPECT_FALSE(wtf_folder_exists(dir / "missing"));
}

}  // namespace
}  // namespace brenmar
