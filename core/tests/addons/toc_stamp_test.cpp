/*
 * Checks how an add-on's TOC text is recognised as ours, read, stamped and compared, and how a
 * staged folder then replaces the installed one. The early tests run the text functions over
 * tables of cases, with no game folder. The StampInstall tests build a game folder on disk, stamp
 * and install through a file-operations double that can fail chosen calls, then look at AddOns,
 * the backups and what read_toc_fields reports. One rule ties them together: without its mark a
 * folder is never replaced, and a refused or failed install leaves AddOns as it was.
 */
#include "addons/toc_stamp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/test_tree.h"
#include "doubles/faulty_file_ops.h"
#include "doubles/held_game.h"
#include "file_names/file_name_rules.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using K = FolderError::Kind;
using testing::picture_tree;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Milliseconds since the epoch. The install names its backup folder after this moment, so the
// tests can expect exactly 20250102T030405Z.
constexpr std::int64_t kStampNow = 1735787045'000;  // 2025-01-02T03:04:05Z

// The mark must start its line and carry the value 1; only blanks or a CR may follow it. The file
// must be a plain one of at most 65536 bytes, and its name may differ in case.
TEST(ReadMarkedToc, NeedsTheMarkOnALineOfItsOwnInABoundedPlainFile) {
  struct Case {
    const char* label;
    std::string text;
    bool marked;
  };
  const std::string mark = "## X-BrenmarUI-Install: 1";
  // The size cases sit on both sides of the limit. The mark has 25 characters, so with its newline
  // and 65510 fill characters the file has 65536 bytes and is accepted; one more fill character
  // makes 65537 and it is refused, although the mark stands in the first line.
  const std::vector<Case> cases = {
      {"LF lines", "## Title: T\n" + mark + "\n", true},
      {"the last line", "## Title: T\n" + mark, true},
      {"trailing spaces", mark + "   \n", true},
      {"a trailing CR", mark + "\r\n", true},
      {"a lone CR after it", mark + "\r", true},
      {"leading spaces", "  " + mark + "\n", false},
      {"another value", "## X-BrenmarUI-Install: 2\n", false},
      {"the creator's mark", "## X-BrenmarCreator-Install: 1\n", false},
      {"in invalid UTF-8", "\xFF\xFE\n" + mark + "\n", true},
      {"exactly 64 KiB", mark + "\n" + std::string(65536 - mark.size() - 1, '#'), true},
      {"one byte more", mark + "\n" + std::string(65536 - mark.size(), '#'), false},
  };
  WindowsFileNameRules rules;
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "BrenmarUI.toc", c.text);
    auto got = read_marked_toc(dir.path(), kMainAddon, rules);
    EXPECT_EQ(got.has_value(), c.marked) << c.label;
    // A marked file comes back byte for byte, with its line endings and even its invalid UTF-8
    // kept.
    if (got) {
      EXPECT_EQ(*got, c.text) << c.label;
    }
  }

  // The link's target holds a valid mark, so only the kind of the entry can make the read fail.
  // Each entry is removed before the next because they share one name.
  TempDir dir;
  write_file(dir / "real.toc", mark + "\n");
  fs::create_symlink(dir / "real.toc", dir / "BrenmarUI.toc");
  EXPECT_EQ(read_marked_toc(dir.path(), kMainAddon, rules), std::nullopt) << "a link";
  fs::remove(dir / "BrenmarUI.toc");
  fs::create_directory(dir / "BrenmarUI.toc");
  EXPECT_EQ(read_marked_toc(dir.path(), kMainAddon, rules), std::nullopt) << "a folder";
  fs::remove(dir / "BrenmarUI.toc");
  write_file(dir / "BRENMARUI.TOC", mark + "\n");
  EXPECT_TRUE(read_marked_toc(dir.path(), kMainAddon, rules)) << "another spelling, as the game reads it";
}

// A version line that is no valid number is passed over and the search goes on, so "abc" followed
// by 7 gives 7. For the environment the first line counts, and an empty value gives an empty
// string, which is not the same as having no such line.
TEST(StampLines, ReadTheEnvironmentAndTheFirstValidNumber) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> number;
    std::optional<std::string> environment;
  };
  // One leading plus is allowed; a minus, a second plus or a second number on the line is not.
  // 18446744073709551615 is the largest 64-bit value; one more must be rejected rather than wrap
  // to 0, so that case falls through to the 5 below it.
  const std::vector<Case> cases = {
      {"## X-Brenmar-Version: 12\n", 12, std::nullopt},
      {"## X-Brenmar-Version: +12\n", 12, std::nullopt},
      {"## X-Brenmar-Version: abc\n## X-Brenmar-Version: 7\n", 7, std::nullopt},
      {"## X-Brenmar-Version: -3\n## X-Brenmar-Version:\n## X-Brenmar-Version: 1 2\n", std::nullopt, std::nullopt},
      {"## X-Brenmar-Version: 18446744073709551615\n", 18446744073709551615ull, std::nullopt},
      {"## X-Brenmar-Version: 18446744073709551616\n## X-Brenmar-Version: 5\n", 5, std::nullopt},
      {"## X-Brenmar-Version: ++1\n", std::nullopt, std::nullopt},
      {"  ## X-Brenmar-Version:\t9 \r\n", 9, std::nullopt},
      {"## X-Brenmar-Environment:  beta \r\n## X-Brenmar-Environment: other\n", std::nullopt, "beta"},
      {"## X-Brenmar-Environment:\n", std::nullopt, ""},
      {"## Version: 4\n", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_version_line(c.text), c.number) << c.text;
    EXPECT_EQ(read_environment_line(c.text), c.environment) << c.text;
  }
}

// Stamping drops the old environment and version lines wherever they stand, even indented ones,
// and writes the new ones directly under the mark. Without a mark there is no place to insert, so
// lines are only removed.
TEST(RewriteTocLine, ReplacesTheLinesBelowTheMark) {
  const std::string m = "## X-BrenmarUI-Install: 1";
  struct Case {
    const char* label;
    std::string text;
    std::string want;
  };
  const AddonStamp stamp{42, "production"};
  // A single CR LF anywhere decides the ending of the inserted lines, while existing lines keep
  // theirs: in the mixed case the mark's own line still ends in LF. A mark that ends the file
  // without a newline gets one first, or the stamp would run on in the same line.
  const std::vector<Case> cases = {
      {"LF endings", "## Title: T\n" + m + "\nmain.lua\n",
       "## Title: T\n" + m +
           "\n## X-Brenmar-Environment: production\n## X-Brenmar-Version: 42\n## Version: 42\nmain.lua\n"},
      {"one CR LF makes every inserted line CR LF", "## Title: T\r\n" + m + "\nmain.lua\n",
       "## Title: T\r\n" + m +
           "\n## X-Brenmar-Environment: production\r\n## X-Brenmar-Version: 42\r\n## Version: 42\r\nmain.lua\n"},
      {"the mark as the last line without an ending", "## Title: T\n" + m,
       "## Title: T\n" + m + "\n## X-Brenmar-Environment: production\n## X-Brenmar-Version: 42\n## Version: 42\n"},
      {"old stamp lines wherever they stood",
       "## Version: 1.0\n## Title: T\n" + m + "\n  ## X-Brenmar-Version: 3\nmain.lua\n## X-Brenmar-Environment: x",
       "## Title: T\n" + m +
           "\n## X-Brenmar-Environment: production\n## X-Brenmar-Version: 42\n## Version: 42\nmain.lua\n"},
      {"no mark: the stamp lines only go", "## Version: 1.0\n## Title: T\n", "## Title: T\n"},
  };
  for (const Case& c : cases) {
    const std::string once = stamp_toc_text(c.text, m, stamp);
    EXPECT_EQ(once, c.want) << c.label;
    // A second pass removes the lines of the first and puts the same ones back, so repeated
    // stamping must not pile up lines or move them.
    EXPECT_EQ(stamp_toc_text(once, m, stamp), once) << c.label << " (again)";
  }
  EXPECT_EQ(rewrite_toc_line("a\n" + m + "\nb\n", m, "## Version: ", "2"), "a\n" + m + "\n## Version: 2\nb\n");
}

// The number decides only within one environment. An add-on from another environment is rewritten
// even when its number is higher: 6 from beta gives way to 5 for production.
TEST(StampFreshness, ComparesNumberAndEnvironment) {
  struct Case {
    std::optional<InstalledStamp> installed;
    std::uint64_t number;
    std::optional<std::string> wanted;
    bool needs_update;
    OwnAddonFreshness freshness;
  };
  auto stamp = [](std::uint64_t n, std::optional<std::string> env) {
    return std::optional<InstalledStamp>(InstalledStamp{"f", std::move(env), n});
  };
  using Fresh = OwnAddonFreshness;
  // An installed stamp without an environment counts as staging: at number 5 it is current for
  // staging but is rewritten for production. An empty environment is likewise rewritten for
  // production. When no environment is wanted, the installed add-on is taken as current whatever
  // its number, here 1 against 5.
  const std::vector<Case> cases = {
      {stamp(5, "production"), 5, "production", false, Fresh::Current},
      {stamp(4, "production"), 5, "production", true, Fresh::ToWrite},
      {stamp(6, "production"), 5, "production", false, Fresh::InstalledNewer},
      {stamp(6, "beta"), 5, "production", true, Fresh::ToWrite},
      {stamp(5, std::nullopt), 5, "production", true, Fresh::ToWrite},
      {stamp(5, std::nullopt), 5, "staging", false, Fresh::Current},
      {stamp(7, std::nullopt), 5, "staging", false, Fresh::InstalledNewer},
      {stamp(5, ""), 5, "production", true, Fresh::ToWrite},
      {stamp(1, "production"), 5, std::nullopt, false, Fresh::Current},
      {std::nullopt, 5, "production", false, Fresh::NotInstalled},
  };
  for (const Case& c : cases) {
    // stamp_needs_update takes plain values, so rows lacking either side are checked through
    // own_addon_freshness alone and their needs_update column is not read.
    if (c.installed && c.wanted) {
      EXPECT_EQ(stamp_needs_update(*c.installed, c.number, *c.wanted), c.needs_update)
          << c.installed->number << " " << c.installed->environment.value_or("(none)") << " " << *c.wanted;
    }
    // The view points into the case's own string, which outlives the call.
    std::optional<std::string_view> wanted;
    if (c.wanted) wanted = *c.wanted;
    EXPECT_EQ(own_addon_freshness(c.installed, c.number, wanted), c.freshness) << c.number;
  }
}

// Members are public because the case lambdas reach them through a StampInstall reference, which
// protected access would not allow from a derived test. system_ must stay declared before ops_,
// which is built from it.
class StampInstall : public ::testing::Test {
 public:
  fs::path game() const { return dir_ / "game"; }
  fs::path addons() const { return game() / "Interface" / "AddOns"; }
  fs::path staged() const { return game() / "staged" / "BrenmarUI"; }

  // Also called again by tests that loop over cases, to put back a fresh staged folder. The handle
  // taken here is dropped at once, since install takes its own.
  void SetUp() override {
    fs::create_directories(game());
    (void)testing::held_game(game(), rules_);
    // The CR LF endings and the old version line let the install test see that the stamp follows
    // the file's endings and replaces that version.
    write_file(staged() / "BrenmarUI.toc", "## Title: Brenmar UI\r\n## X-BrenmarUI-Install: 1\r\n## Version: 1.0\r\n");
    write_file(staged() / "core.lua", "new");
  }

  // Each call holds the game folder only until it returns. Without pack_lua the test asks for no
  // Pack.lua.
  std::expected<void, FolderError> install(const std::optional<AddonStamp>& stamp,
                                           std::optional<std::string_view> pack_lua = std::nullopt) {
    GameFolderHandle held = testing::held_game(game(), rules_);
    return stamp_and_install_staged(held, kMainAddon, staged(), stamp, pack_lua, rules_, ops_, kStampNow);
  }

  TempDir dir_;
  WindowsFileNameRules rules_;
  SystemFileOps system_;
  FaultyFileOps ops_{system_};
};

TEST_F(StampInstall, StampsAndReplacesOurOwnFolder) {
  write_file(addons() / "BrenmarUI" / "BrenmarUI.toc", "## X-BrenmarUI-Install: 1\n## X-Brenmar-Version: 3\n");
  write_file(addons() / "BrenmarUI" / "core.lua", "old");
  ASSERT_TRUE(install(AddonStamp{9, "production"}, "pack"));
  EXPECT_EQ(read_file(addons() / "BrenmarUI" / "BrenmarUI.toc"),
            "## Title: Brenmar UI\r\n## X-BrenmarUI-Install: 1\r\n## X-Brenmar-Environment: production\r\n"
            "## X-Brenmar-Version: 9\r\n## Version: 9\r\n");
  EXPECT_EQ(read_file(addons() / "BrenmarUI" / "Pack.lua"), "pack");
  EXPECT_EQ(read_file(game() / ".brenmar-ui" / "backups" / "20250102T030405Z" / "BrenmarUI" / "core.lua"), "old");
  auto fields = read_toc_fields(game(), kMainAddon, rules_);
  // Two layers are checked: that the read succeeded, and that it found an installed add-on.
  ASSERT_TRUE(fields && *fields);
  EXPECT_EQ(**fields, (InstalledStamp{addons() / "BrenmarUI", "production", 9}));
}

// The mark is required on both sides, in the installed folder and in the staged one.
TEST_F(StampInstall, RefusesWhatIsNotOursAndTouchesNothing) {
  struct Case {
    const char* label;
    std::function<void(StampInstall&)> plant;
  };
  const std::vector<Case> cases = {
      {"an unmarked installed folder",
       [](StampInstall& t) { write_file(t.addons() / "BrenmarUI" / "BrenmarUI.toc", "## Title: Someone's\n"); }},
      {"an installed file of that name", [](StampInstall& t) { write_file(t.addons() / "BrenmarUI", "x"); }},
      {"an installed link of that name",
       [](StampInstall& t) {
         // The linked folder carries a valid mark, so the refusal must come from the link itself.
         write_file(t.dir_ / "elsewhere" / "BrenmarUI.toc", "## X-BrenmarUI-Install: 1\n");
         fs::create_directories(t.addons());
         fs::create_directory_symlink(t.dir_ / "elsewhere", t.addons() / "BrenmarUI");
       }},
      {"an unmarked folder under another spelling",
       [](StampInstall& t) { write_file(t.addons() / "brenmarui" / "BrenmarUI.toc", "## Title: Someone's\n"); }},
      {"a staged folder without the mark",
       [](StampInstall& t) { write_file(t.staged() / "BrenmarUI.toc", "## Title: Brenmar UI\n"); }},
  };
  for (const Case& c : cases) {
    // The whole game folder goes, so that nothing planted by the case before can cause this
    // refusal.
    fs::remove_all(dir_.path() / "game");
    fs::remove_all(dir_.path() / "staged");
    SetUp();
    write_file(addons() / "Other" / "Other.toc", "other");
    c.plant(*this);
    // The picture covers the staged folder too, so a refusal must come before the stamp or
    // Pack.lua is written there.
    const auto before = picture_tree(game());
    auto r = install(AddonStamp{9, "production"}, "pack");
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().kind, K::NotOurs) << c.label;
    EXPECT_EQ(picture_tree(game()), before) << c.label;
  }
}

// The folder and its TOC are matched without regard to case. The install moves the old spelling
// away, so that two folders the game would take for one never stand side by side.
TEST_F(StampInstall, FindsOurFolderUnderAnotherSpelling) {
  write_file(addons() / "brenmarui" / "brenmarui.toc", "## X-BrenmarUI-Install: 1\n## X-Brenmar-Version: 3\n");
  auto fields = read_toc_fields(game(), kMainAddon, rules_);
  ASSERT_TRUE(fields && *fields);
  EXPECT_EQ((*fields)->folder, addons() / "brenmarui");
  EXPECT_EQ((*fields)->number, 3u);
  ASSERT_TRUE(install(AddonStamp{4, "beta"}));
  EXPECT_FALSE(fs::exists(addons() / "brenmarui"));
  EXPECT_EQ(read_toc_fields(game(), kMainAddon, rules_)->value().number, 4u);
}

TEST_F(StampInstall, AFailedWriteOrMoveLeavesAddOnsAsItWas) {
  write_file(addons() / "BrenmarUI" / "BrenmarUI.toc", "## X-BrenmarUI-Install: 1\n");
  write_file(addons() / "BrenmarUI" / "core.lua", "old");
  // Only AddOns is compared, as the staged folder may already be stamped when a later step fails.
  const auto before = picture_tree(addons());
  struct Case {
    FileOp op;
    int first;
    int last;
    int errno_value;
    WriteFailureKind kind;
  };
  // Calls are counted from 1. Rename 1 moves the installed folder aside and renames 2 to 10 are
  // the nine tries to move the staged one in; the range ends there so that the rename that puts
  // the old folder back can succeed.
  const std::vector<Case> cases = {
      {FileOp::Write, 1, 1, ENOSPC, WriteFailureKind::DiskFull},     // the stamped TOC
      {FileOp::CreateFile, 2, 2, EACCES, WriteFailureKind::Denied},  // Pack.lua
      {FileOp::Rename, 2, 10, EBUSY, WriteFailureKind::InUse},       // every try to move the staged folder in
  };
  for (const Case& c : cases) {
    SetUp();
    // Clears the faults and counts of the round before, so that first and last count from this
    // install.
    ops_.reset();
    ops_.fail_calls(c.op, c.first, c.last, c.errno_value);
    auto r = install(AddonStamp{9, "production"}, "pack");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), FolderError::write_failed({c.kind, c.errno_value}));
    EXPECT_EQ(picture_tree(addons()), before);
  }
}

// No AddOns folder and no add-on in it are both a successful read with an empty result. A folder
// without the right mark, or a linked AddOns, is an error.
TEST(ReadTocFields, TellsMissingFromNotOurs) {
  WindowsFileNameRules rules;
  TempDir dir;
  // Returns a value, so it cannot use ASSERT; a failed read is recorded and then given as nothing
  // installed.
  auto installed = [&]() -> std::optional<InstalledStamp> {
    auto fields = read_toc_fields(dir.path(), kMainAddon, rules);
    EXPECT_TRUE(fields);
    return fields ? *fields : std::nullopt;
  };
  EXPECT_EQ(installed(), std::nullopt) << "no AddOns";
  fs::create_directories(dir / "Interface" / "AddOns");
  EXPECT_EQ(installed(), std::nullopt) << "not installed";
  write_file(dir / "Interface" / "AddOns" / "BrenmarUI" / "BrenmarUI.toc", "## X-BrenmarUI-Install: 1\n");
  // The mark alone makes the folder ours; with no stamp lines the environment is empty and the
  // number is 0.
  EXPECT_EQ(installed(), (InstalledStamp{dir / "Interface" / "AddOns" / "BrenmarUI", {}, 0}));
  // The data add-on shares the mark; the creator's differs.
  write_file(dir / "Interface" / "AddOns" / "BrenmarCreator" / "BrenmarCreator.toc", "## X-BrenmarUI-Install: 1\n");
  auto creator = read_toc_fields(dir.path(), kCreatorAddon, rules);
  ASSERT_FALSE(creator);
  EXPECT_EQ(creator.error().kind, K::NotOurs);
  fs::remove_all(dir / "Interface" / "AddOns");
  // The link leads to a real folder without the add-on, yet the result is an error and not "not
  // installed".
  fs::create_directory_symlink(dir.path(), dir / "Interface" / "AddOns");
  auto linked = read_toc_fields(dir.path(), kMainAddon, rules);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().kind, K::Link);
}

// Keys are lower case and matched exactly, unlike folder names. The result points at the constant
// itself, or is null for an unknown key.
TEST(OwnAddons, AreFoundByKey) {
  EXPECT_EQ(find_own_addon("brenmarui"), &kMainAddon);
  EXPECT_EQ(find_own_addon("brenmaruidata"), &kDataAddon);
  EXPECT_EQ(find_own_addon("brenmarcreator"), &kCreatorAddon);
  EXPECT_EQ(find_own_addon("BrenmarUI"), nullptr);
}

}  // namespace
}  // namespace brenmar
