/*
 * Checks which links and folders CheckedOpener lets through to its handler, and what then reaches
 * the program that opens them. The first tests put a RecordingHandler behind the opener, so a
 * refused target can be seen never to have got that far. The later ones start processes: a script
 * in place of gio, then the installed gio with a default application of the test's own, and read
 * back the arguments recorded on the way. The environment is handed over when the opener or
 * handler is made, so PATH and the record's path have to be settled before that.
 */
#include "platform/opener.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "child_output.h"
#include "platform/spawn.h"
#include "testing/expected_error.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;

TEST(OpenWebLink, OnlyHttpsLinksWithoutSpacesOrControls) {
  struct Case {
    std::string_view link;
    bool accepted;
  };
  const Case cases[] = {
      {"https://", true},
      {"https://brenmar.example/addons?x=1#top", true},
      {"https://example.invalid/a;b$(id>x)`y`|z&w", true},
      {"https://example.invalid/caf\xC3\xA9", true},
      {"https://example.invalid/\xEF\xBF\xBD", true},  // a written replacement character is a character
      {"HTTPS://brenmar.example/", false},
      {"Https://brenmar.example/", false},
      {"http://127.0.0.1:8080/", false},
      {"https:/brenmar.example/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://brenmar.example/", false},
      {"", false},
      {"https://brenmar.example/a b", false},
      {"https://brenmar.example/a\tb", false},
      {"https://brenmar.example/\n", false},
      {"https://brenmar.example/\r", false},
      {std::string_view("https://brenmar.example/\0", 25), false},
      {"https://brenmar.example/\x7f", false},
      {"https://brenmar.example/\xC2\x85", false},      // U+0085, a C1 control and white space
      {"https://brenmar.example/\xC2\x9B", false},      // U+009B
      {"https://brenmar.example/\xC2\xA0", false},      // no-break space
      {"https://brenmar.example/\xE2\x80\x83", false},  // em space
      {"https://brenmar.example/\xE2\x80\xA8", false},  // line separator
      {"https://brenmar.example/\xE3\x80\x80", false},  // ideographic space
      {"https://brenmar.example/\xE1\x9A\x80", false},  // ogham space mark
      {"https://brenmar.example/\xFF", false},          // not UTF-8
      {"https://brenmar.example/\xC3", false},          // cut UTF-8
      {"https://brenmar.example/\xE2\x80\x8B", true},   // zero-width space is not White_Space
  };
  for (const Case& c : cases) {
    // A new handler for each case keeps targets from adding up. The test holds on to its own
    // share, to look at the targets after the opener has been given the handler.
    auto handler = std::make_shared<RecordingHandler>();
    CheckedOpener opener(handler);
    auto result = opener.open_web_link(c.link);
    if (c.accepted) {
      EXPECT_TRUE(result) << c.link;
      // The whole list is compared, so the link must arrive once and byte for byte, shell
      // characters and UTF-8 included.
      EXPECT_EQ(handler->targets(), (std::vector<std::string>{std::string(c.link)})) << c.link;
    } else {
      // A fatal check, since error() may only be asked of a result that holds no value.
      ASSERT_FALSE(result) << c.link;
      EXPECT_EQ(result.error().what, "opening anything but an HTTPS link") << c.link;
      EXPECT_TRUE(handler->targets().empty()) << c.link;
    }
  }
}

TEST(OpenFolder, OnlyAbsoluteExistingFolders) {
  testing::TempDir dir;
  fs::create_directories(dir / "AddOns");
  testing::write_file(dir / "file", "x");
  fs::create_directory_symlink(dir / "AddOns", dir / "linked");
  // One link leads to a folder and one to a file. The first is accepted and the second refused, so
  // what a link points to decides, not that it is a link.
  fs::create_symlink(dir / "file", dir / "link-to-file");
  struct Case {
    fs::path folder;
    bool accepted;
  };
  // Names a folder that exists, so being relative is the one reason left to refuse it.
  const fs::path relative = fs::relative(dir / "AddOns", fs::current_path());
  const Case cases[] = {
      {dir / "AddOns", true},   {dir / "linked", true},  // links are followed for this test
      {dir.path(), true},       {relative, false},
      {dir / "file", false},    {dir / "link-to-file", false},
      {dir / "missing", false}, {"", false},
  };
  for (const Case& c : cases) {
    auto handler = std::make_shared<RecordingHandler>();
    CheckedOpener opener(handler);
    auto result = opener.open_folder(c.folder);
    if (c.accepted) {
      EXPECT_TRUE(result) << c.folder;
      // The path is handed over as it was given: for "linked" the handler gets the link's own
      // path, not that of AddOns.
      EXPECT_EQ(handler->targets(), (std::vector<std::string>{c.folder.native()})) << c.folder;
    } else {
      ASSERT_FALSE(result) << c.folder;
      EXPECT_EQ(result.error().what, "opening anything but a folder that is there") << c.folder;
      EXPECT_TRUE(handler->targets().empty()) << c.folder;
    }
  }
}

TEST(Opener, HandlerFailuresNameWhatCouldNotBeUsed) {
  testing::TempDir dir;
  auto handler = std::make_shared<RecordingHandler>();
  handler->succeeds = false;
  CheckedOpener opener(handler);
  EXPECT_EQ(testing::error_of(opener.open_web_link("https://brenmar.example/")).what, "the default browser");
  EXPECT_EQ(testing::error_of(opener.open_folder(dir.path())).what, "File Explorer");
  // Both targets reached the handler, so the two errors come from its failure and not from the
  // checks before it.
  EXPECT_EQ(handler->targets().size(), 2u);
}

// gio replaced by a recorder: the link reaches it as the one argument after "open --".
TEST(GioHandlerSpawn, PassesTheTargetAsOneArgument) {
  testing::TempDir dir;
  const fs::path gio = dir / "bin" / "gio";
  testing::write_recorder_script(gio);
  testing::ChildOutput out(dir / "record");
  // The folder with the script stands first in PATH, so it is found before an installed gio.
  ProcessEnvironment env({{"PATH", (dir / "bin").native() + ":/usr/bin:/bin"}, {"RECORD_TO", out.path().native()}});
  auto opener = make_desktop_opener(env);
  // A shell that read this link would run id and create the files pwned and pwned2; the quotes,
  // the bar and the ampersand would split the link or fail to parse.
  const std::string link = "https://example.invalid/a;b$(id>pwned)`id>pwned2`'\"|&>x";
  ASSERT_TRUE(opener->open_web_link(link));
  auto record = out.read_all();
  ASSERT_TRUE(record);
  // The link must be one entry of the record, whole. "--" before it ends the options, so a target
  // could not be taken for one.
  EXPECT_EQ(testing::split_nul(*record), (std::vector<std::string>{"open", "--", link, "WINEPREFIX="}));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned2"));
}

TEST(GioHandlerSpawn, AFailingOrMissingGioIsAFailure) {
  testing::TempDir dir;
  testing::write_file(dir / "bin" / "gio", "#!/bin/sh\nexit 2\n");
  // Without the right to execute, this half would test a gio that cannot be started instead of one
  // that starts and exits with 2.
  fs::permissions(dir / "bin" / "gio", fs::perms::owner_all);
  // PATH holds this one folder, so an installed gio cannot step in for the failing one. The script
  // names /bin/sh by its full path and needs no PATH to start.
  GioHandler failing(ProcessEnvironment({{"PATH", (dir / "bin").native()}}));
  EXPECT_FALSE(failing.open("https://brenmar.example/"));
  // The folder "empty" is never created, so the search for gio finds nothing.
  GioHandler missing(ProcessEnvironment({{"PATH", (dir / "empty").native()}}));
  EXPECT_FALSE(missing.open("https://brenmar.example/"));
}

// The real gio, with a default https and folder handler of the test's own: the whole
// road from the opener to the application passes the link as one argument.
TEST(GioHandlerSpawn, RealGioHandsTheLinkToTheDefaultApplicationUnchanged) {
  const auto real_gio = find_program(ProcessEnvironment::from_process(), "gio");
  ASSERT_TRUE(real_gio) << "gio is not installed (scripts/setup-deps installs it)";
  testing::TempDir dir;
  const fs::path recorder = dir / "recorder";
  testing::write_recorder_script(recorder);
  // The file name is what mimeapps.list refers to below, so the two must stay alike. %u asks for a
  // single URL or file per start.
  testing::write_file(dir / "data" / "applications" / "brenmar-test-recorder.desktop",
                      "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.native() +
                          " %u\nMimeType=x-scheme-handler/https;inode/directory;\n");
  testing::write_file(dir / "config" / "mimeapps.list",
                      "[Default Applications]\nx-scheme-handler/https=brenmar-test-recorder.desktop\n"
                      "inode/directory=brenmar-test-recorder.desktop\n");
  // Both the user's and the system's XDG folders point into the temporary folder, so the
  // applications and defaults of the machine play no part.
  ProcessEnvironment base({{"PATH", "/usr/bin:/bin"},
                           {"HOME", dir.path().native()},
                           {"XDG_DATA_HOME", (dir / "data").native()},
                           {"XDG_DATA_DIRS", (dir / "data").native()},
                           {"XDG_CONFIG_HOME", (dir / "config").native()},
                           {"XDG_CONFIG_DIRS", (dir / "config").native()}});
  {
    testing::ChildOutput out(dir / "record-link");
    auto opener = make_desktop_opener(base.with("RECORD_TO", out.path().native()));
    const std::string link = "https://example.invalid/a;b$(id>pwned)c";
    ASSERT_TRUE(opener->open_web_link(link));
    auto record = out.read_all();
    ASSERT_TRUE(record);
    // "open" and "--" were meant for gio and are gone here; the application gets the link alone.
    EXPECT_EQ(testing::split_nul(*record), (std::vector<std::string>{link, "WINEPREFIX="}));
  }
  {
    testing::ChildOutput out(dir / "record-folder");
    // The name has a space, a semicolon and a command substitution, each of which a shell would
    // act on.
    fs::create_directories(dir / "Game; $(touch pwned)");
    auto opener = make_desktop_opener(base.with("RECORD_TO", out.path().native()));
    ASSERT_TRUE(opener->open_folder(dir / "Game; $(touch pwned)"));
    auto record = out.read_all();
    ASSERT_TRUE(record);
    // The folder arrives as a plain path, neither as a file URI nor with its characters escaped.
    EXPECT_EQ(testing::split_nul(*record),
              (std::vector<std::string>{(dir / "Game; $(touch pwned)").native(), "WINEPREFIX="}));
  }
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

}  // namespace
}  // namespace brenmar
