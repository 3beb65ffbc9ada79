/*
 * Checks that the JSON record of installed add-ons is read and written under one strict rule: text
 * with any fault tried here reads as an empty record, and the writer refuses entries the reader
 * would refuse. entry_text and record_text build JSON by hand, and sample_entry is the same entry
 * as a struct, so the parser and the writer are each compared with something they did not produce.
 * Reader tests pass text straight to installed_record_from_text; file tests go through
 * .brenmar-ui/installed.json in a temporary game folder, whose work folder must exist before a
 * write. The change tests cover the gentler path, which salvages readable entries and keeps the
 * refused file under another name.
 */
#include "addons/installed_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "addons/addon_fixture.h"
#include "addons/json_texts.h"
#include "doubles/faulty_file_ops.h"
#include "file_names/file_name_rules.h"
#include "json/json_writer.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Shared by the JSON text and the struct, so both name the same digest. The reader checks that it
// is a string but not its length: an empty digest is accepted further down.
const std::string kDigest(64, 'a');

// An entry text with `field` replaced by `value` (the raw JSON of that member; an
// empty value leaves the member out).
std::string entry_text(const std::string& field = "", const std::string& value = "") {
  // Called with no arguments this must parse to exactly sample_entry(), so a value changed here
  // has to change there too. The members stand in the order of their names, as the writer puts
  // them out.
  return testing::object_text(
      {
          {"file", "7"},
          {"files", R"([{"modified":-5,"path":"A/a.lua","sha256":"x","size":3}])"},
          {"folders", R"(["A","B-b c"])"},
          {"project", "42"},
          {"sha256", "\"" + kDigest + "\""},
          {"size", "100"},
          {"version", "\"1.2.3\""},
      },
      field, value);
}

// The marker is raw JSON, so a case can pass 1.5, true or a quoted "1" as well as another number.
// It follows the entries in the text, so a reader that pulls the text in order has already parsed
// them when it meets a wrong marker, and must still give them up.
std::string record_text(const std::vector<std::string>& entries, const std::string& marker = "1") {
  return R"({"addons":)" + testing::array_text(entries) + R"(,"installed":)" + marker + "}";
}

InstalledAddon sample_entry() {
  // Filled by position: project, file, digest, size, folders, files, version, and within a file
  // path, size, digest, modified. Neighbouring integers would swap without a compile error, so the
  // numbers all differ and a mix-up shows in the comparison. The negative modified time checks
  // that the sign survives.
  return InstalledAddon{42, 7, kDigest, 100, {"A", "B-b c"}, {{"A/a.lua", 3, "x", -5}}, "1.2.3"};
}

TEST(InstalledRecordReader, ReadsEveryMember) {
  const InstalledRecord record = installed_record_from_text(record_text({entry_text(), entry_text("project", "43")}));
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0], sample_entry());
  // Only the project differs between the two entries, so this also shows that the entries keep the
  // order of the text.
  EXPECT_EQ(record[1].project, 43u);
  // Members the reader does not know are ignored; folders and files may be empty.
  const InstalledRecord other =
      installed_record_from_text(R"({"extra":true,"installed":1,"addons":[)"
                                 R"({"x":1,"file":0,"files":[],"folders":[],"project":0,"sha256":"","size":0}]})");
  // Zero is a valid project, file and size, and a missing version is no fault. A missing project
  // or folders member is one, as the next test shows.
  ASSERT_EQ(other.size(), 1u);
  EXPECT_TRUE(other[0].folders.empty());
  EXPECT_TRUE(other[0].files.empty());
  EXPECT_EQ(other[0].version, std::nullopt);
}

// The reader returns no error, only an empty record, so a caller gets either every entry or none.
// In the case of three entries the first two are good and are still dropped when the third has
// size -1.
TEST(InstalledRecordReader, OneFaultEmptiesTheWholeRecord) {
  const std::string good = entry_text();
  struct Case {
    const char* label;
    std::string text;
  };
  // Each text departs from a good record in one place, so an empty result can be laid to that
  // fault. The project case is one past the limit: 9007199254740991 is 2^53-1 and is read,
  // 9007199254740992 is not.
  const std::vector<Case> cases = {
      {"marker 2", record_text({good}, "2")},
      {"marker 1.5", record_text({good}, "1.5")},
      {"marker text", record_text({good}, "\"1\"")},
      {"marker true", record_text({good}, "true")},
      {"no marker", R"({"addons":[]})"},
      {"addons not an array", R"({"addons":{},"installed":1})"},
      {"no addons", R"({"installed":1})"},
      {"root an array", "[1]"},
      {"not JSON", "{\"installed\":1,"},
      {"repeated member", R"({"addons":[],"installed":1,"installed":1})"},
      {"one of three entries with size -1", record_text({good, good, entry_text("size", "-1")})},
      {"an entry that is no object", record_text({good, "3"})},
      {"size 1.5", record_text({entry_text("size", "1.5")})},
      {"project over 2^53-1", record_text({entry_text("project", "9007199254740992")})},
      {"project missing", record_text({entry_text("project", "")})},
      {"file a text", record_text({entry_text("file", "\"7\"")})},
      {"sha256 a number", record_text({entry_text("sha256", "1")})},
      {"folders missing", record_text({entry_text("folders", "")})},
      {"folder dot", record_text({entry_text("folders", R"(["."])")})},
      {"folder dot dot", record_text({entry_text("folders", R"([".."])")})},
      {"folder with a bar", record_text({entry_text("folders", R"(["a|b"])")})},
      {"folder of 65 bytes", record_text({entry_text("folders", "[\"" + std::string(65, 'f') + "\"]")})},
      {"folder not ASCII", record_text({entry_text("folders", "[\"Caf\xC3\xA9\"]")})},
      {"folder empty", record_text({entry_text("folders", R"([""])")})},
      {"folder a number", record_text({entry_text("folders", "[1]")})},
      {"files not an array", record_text({entry_text("files", "{}")})},
      {"file size 1.5", record_text({entry_text("files", R"([{"modified":1,"path":"p","sha256":"x","size":1.5}])")})},
      {"file size -1", record_text({entry_text("files", R"([{"modified":1,"path":"p","sha256":"x","size":-1}])")})},
      {"file without path", record_text({entry_text("files", R"([{"modified":1,"sha256":"x","size":1}])")})},
      {"file modified 0.5",
       record_text({entry_text("files", R"([{"modified":0.5,"path":"p","sha256":"x","size":1}])")})},
      {"file not an object", record_text({entry_text("files", "[\"p\"]")})},
  };
  for (const Case& c : cases) EXPECT_TRUE(installed_record_from_text(c.text).empty()) << c.label;
  // The control for the cases above: the same helpers with no fault give both entries. It also
  // shows that two entries with the same project are both kept, as the reader does not merge
  // duplicates.
  EXPECT_EQ(installed_record_from_text(record_text({good, good})).size(), 2u);
}

// The record is read as it is pulled, keeping only what it knows: a fault where it
// keeps nothing (a member it does not know, a version it drops, past the last entry)
// still empties the whole record, as the whole text is no record.
TEST(InstalledRecordReader, FaultsWhereNothingIsKeptStillEmptyTheRecord) {
  const std::string good = entry_text();
  // The unknown member comes before the entries, so the reader has to get past it before it has
  // anything to keep. The raw text goes in unchecked, which lets a case break the JSON there.
  auto with_extra = [&](const std::string& raw) {
    return R"({"x":)" + raw + R"(,"addons":[)" + good + R"(],"installed":1})";
  };
  // An unfinished piece: it stops after the name of an unknown member inside a file, and the case
  // adds the value and the closing brackets. Adding 1,"x":2}] makes the name x appear twice in
  // that file.
  const std::string file_with = R"([{"modified":1,"path":"p","sha256":"x","size":1,"x":)";
  struct Case {
    const char* label;
    std::string text;
  };
  // good.substr(1) drops the opening brace, so putting {"file":7, before it gives one entry that
  // names file twice. The version faults here are broken JSON strings, a raw tab or half a
  // surrogate pair, unlike a well-formed version that merely is no display name, which costs only
  // the version.
  const std::vector<Case> cases = {
      {"a name twice in an unknown member", with_extra(R"({"a":1,"a":2})")},
      {"a name twice in an entry", record_text({R"({"file":7,)" + good.substr(1)})},
      {"a name twice in a file", record_text({entry_text("files", file_with + R"(1,"x":2}])")})},
      {"a lone surrogate in an unknown member", with_extra(R"("\ud800")")},
      {"a bad escape in an unknown member", with_extra(R"("\q")")},
      {"a number too large in an unknown member", with_extra("1e400")},
      {"a bad literal in an unknown member", with_extra("tru")},
      {"a comma too many in an unknown member", with_extra("[1,]")},
      {"a control byte in a dropped version", record_text({entry_text("version", "\"1\t2\"")})},
      {"a lone surrogate in a dropped version", record_text({entry_text("version", R"("\udc00")")})},
      {"a fault in a file's unknown member", record_text({entry_text("files", file_with + "[}]")})},
      {"bytes after the record", record_text({good}) + " x"},
      {"a second record after it", record_text({good}) + record_text({good})},
      {"not UTF-8 in an unknown member", with_extra("\"\xff\"")},
      {"cut inside an unknown member", R"({"addons":[)" + good + R"(],"installed":1,"x":[1,)"},
  };
  for (const Case& c : cases) EXPECT_TRUE(installed_record_from_text(c.text).empty()) << c.label;
  // The same places holding what JSON allows are read past.
  const InstalledRecord read = installed_record_from_text(
      with_extra(R"({"a":[1,-2.5e-3,true,false,null,{"b":"\u00e9\ud83d\ude00"}],"\u0061b":{}})"));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], sample_entry());
}

TEST(InstalledRecordReader, DropsAVersionThatIsNoDisplayNameAndKeepsTheEntry) {
  // One value for each way to fail: not a string, 101 characters where 100 is the limit, a leading
  // space, empty, and null. All are valid JSON, which is why the entry outlives them.
  const std::vector<std::string> values = {"42", "\"" + std::string(101, 'v') + "\"", "\" 1.0\"", "\"\"", "null"};
  for (const std::string& value : values) {
    const InstalledRecord record = installed_record_from_text(record_text({entry_text("version", value)}));
    ASSERT_EQ(record.size(), 1u) << value;
    InstalledAddon want = sample_entry();
    // Comparing the whole entry, rather than the version alone, shows that dropping the version
    // disturbs no other member.
    want.version.reset();
    EXPECT_EQ(record[0], want) << value;
  }
}

TEST(InstalledRecordReader, BoundsDepth) {
  // Eight levels are read; a ninth anywhere refuses the file, even inside a member
  // nobody reads.
  const std::string entry = entry_text();
  // The root object is the first level, so 7 nested arrays reach level 8 and 8 arrays reach level
  // 9. The entry itself goes only to level 5 (root, addons, entry, files, file), so the unknown
  // member alone decides the outcome.
  auto with_extra = [&](std::size_t arrays) {
    return R"({"installed":1,"addons":[)" + entry + R"(],"x":)" + std::string(arrays, '[') + "1" +
           std::string(arrays, ']') + "}";
  };
  EXPECT_EQ(installed_record_from_text(with_extra(7)).size(), 1u);
  EXPECT_TRUE(installed_record_from_text(with_extra(8)).empty());
}

TEST(InstalledRecordFile, ReadsOnlyABoundedPlainFile) {
  TempDir dir;
  const fs::path file = dir / ".brenmar-ui" / "installed.json";
  const std::string text = record_text({entry_text()});
  write_file(file, text);
  EXPECT_EQ(read_installed_record(dir.path()).size(), 1u);

  // Exactly 32 MiB is read; one byte more is not.
  write_file(file, text + std::string(kInstalledRecordCap - text.size(), ' '));
  EXPECT_EQ(read_installed_record(dir.path()).size(), 1u);
  // Trailing spaces are allowed after a JSON value, so the padded text is still a good record and
  // only its size can be the reason it is refused.
  write_file(file, text + std::string(kInstalledRecordCap - text.size() + 1, ' '));
  EXPECT_TRUE(read_installed_record(dir.path()).empty());

  // The link leads to a good record that would be read at its own path, so the empty result comes
  // from the link and not from the content. Removing the link afterwards leaves real.json in
  // place.
  write_file(dir / "real.json", text);
  fs::remove(file);
  fs::create_symlink(dir / "real.json", file);
  EXPECT_TRUE(read_installed_record(dir.path()).empty());
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_TRUE(read_installed_record(dir.path()).empty());
  fs::remove(file);
  // A missing file gives the same empty record as a refused one. Code that means to write must not
  // take an empty result for "nothing there"; change_installed_record tells the cases apart.
  EXPECT_TRUE(read_installed_record(dir.path()).empty());

  // A good record behind a work folder that is a link is not read.
  write_file(dir / "elsewhere" / "installed.json", text);
  fs::remove_all(dir / ".brenmar-ui");
  fs::create_directory_symlink(dir / "elsewhere", dir / ".brenmar-ui");
  EXPECT_TRUE(read_installed_record(dir.path()).empty());
}

TEST(InstalledRecordWriter, WritesTheCanonicalTextAndReadsItBack) {
  TempDir dir;
  // The writer does not create the work folder: without it the write fails with WriteFailed, as a
  // case in the next test shows.
  fs::create_directories(dir / ".brenmar-ui");
  WindowsFileNameRules rules;
  // Project 9 is placed after project 42 and has no version, to show that entries are written in
  // the order given, not sorted, and that an absent version is left out rather than written as
  // null.
  InstalledAddon plain = sample_entry();
  plain.project = 9;
  plain.version.reset();
  const InstalledRecord record = {sample_entry(), plain};
  ASSERT_TRUE(testing::set_installed_record(dir.path(), record, rules));
  const std::string text = read_file(dir / ".brenmar-ui" / "installed.json");
  const std::string first =
      R"({"file":7,"files":[{"modified":-5,"path":"A/a.lua","sha256":"x","size":3}],"folders":["A","B-b c"],)"
      R"("project":42,"sha256":")" +
      kDigest + R"(","size":100,"version":"1.2.3"})";
  const std::string second =
      R"({"file":7,"files":[{"modified":-5,"path":"A/a.lua","sha256":"x","size":3}],"folders":["A","B-b c"],)"
      R"("project":9,"sha256":")" +
      kDigest + R"(","size":100})";
  // The text is compared byte for byte, with names in order and no spaces, so a change in the
  // writer's layout fails here even if the reader would still accept it.
  EXPECT_EQ(text, R"({"addons":[)" + first + "," + second + R"(],"installed":1})");
  EXPECT_EQ(read_installed_record(dir.path()), record);
  // No temporary file stays behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / ".brenmar-ui")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"installed.json"});
}

TEST(InstalledRecordWriter, RefusesLinksAndKeepsTheOldFile) {
  WindowsFileNameRules rules;
  const InstalledRecord record = {sample_entry()};
  struct Case {
    const char* label;
    void (*plant)(const fs::path&);
    std::optional<FolderError::Kind> kind;  // none: what is there is kept aside, and a new record written
  };
  // A link is refused outright, since writing through it would change a file elsewhere. A plain
  // folder in the record's place is only in the way, so it is renamed and the write goes on.
  const std::vector<Case> cases = {
      {"work folder a link",
       [](const fs::path& g) {
         fs::create_directories(g / "elsewhere");
         write_file(g / "elsewhere" / "installed.json", "old");
         fs::create_directory_symlink(g / "elsewhere", g / ".brenmar-ui");
       },
       FolderError::Kind::Link},
      {"record a link",
       [](const fs::path& g) {
         write_file(g / "target.json", "old");
         fs::create_directories(g / ".brenmar-ui");
         fs::create_symlink(g / "target.json", g / ".brenmar-ui" / "installed.json");
       },
       FolderError::Kind::Link},
      {"no work folder", [](const fs::path&) {}, FolderError::Kind::WriteFailed},
      {"work folder a file", [](const fs::path& g) { write_file(g / ".brenmar-ui", "old"); },
       FolderError::Kind::NotAFolder},
      {"record a folder", [](const fs::path& g) { fs::create_directories(g / ".brenmar-ui" / "installed.json"); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.plant(dir.path());
    auto written = testing::set_installed_record(dir.path(), record, rules);
    if (c.kind) {
      ASSERT_FALSE(written) << c.label;
      EXPECT_EQ(written.error().kind, *c.kind) << c.label;
    } else {
      ASSERT_TRUE(written) << c.label;
      // symlink_status looks at the name itself without following it, so this asks whether the
      // folder that stood in the way now bears the new name.
      EXPECT_TRUE(fs::exists(fs::symlink_status(dir / ".brenmar-ui" / "installed.json.unread-1"))) << c.label;
      EXPECT_EQ(read_installed_record(dir.path()), record) << c.label;
    }
    // Applies to the case that planted this folder. The text must still be "old": a write that
    // followed the link would have replaced it and then reported failure too late.
    if (fs::exists(dir / "elsewhere" / "installed.json")) {
      EXPECT_EQ(read_file(dir / "elsewhere" / "installed.json"), "old") << c.label;
    }
    if (fs::exists(dir / "target.json")) {
      EXPECT_EQ(read_file(dir / "target.json"), "old") << c.label;
    }
  }
}

TEST(InstalledRecordWriter, NeverWritesWhatTheReaderWouldRefuse) {
  WindowsFileNameRules rules;
  // One past 2^53-1, the largest whole number the reader takes. Were such a value written, the
  // next read would return an empty record and every other entry would be lost with it.
  constexpr std::uint64_t kTooLarge = 9'007'199'254'740'992;  // 2^53
  struct Case {
    const char* label;
    std::function<void(InstalledAddon&)> spoil;
  };
  // Each case spoils one member of an otherwise good entry. The modified time is signed, so it is
  // tried at both ends, 2^53 and -2^53.
  const std::vector<Case> cases = {
      {"project 2^53", [](InstalledAddon& e) { e.project = kTooLarge; }},
      {"file 2^53", [](InstalledAddon& e) { e.file = kTooLarge; }},
      {"size 2^53", [](InstalledAddon& e) { e.size = kTooLarge; }},
      {"a file's size 2^53", [](InstalledAddon& e) { e.files[0].size = kTooLarge; }},
      {"a file modified at 2^53 ms", [](InstalledAddon& e) { e.files[0].modified = 9'007'199'254'740'992; }},
      {"a file modified at -2^53 ms", [](InstalledAddon& e) { e.files[0].modified = -9'007'199'254'740'992; }},
      {"a folder that is not ASCII", [](InstalledAddon& e) { e.folders.push_back("Caf\xC3\xA9"); }},
      {"a folder dot dot", [](InstalledAddon& e) { e.folders.push_back(".."); }},
      {"a path that is not UTF-8", [](InstalledAddon& e) { e.files[0].path = "A/\xFF.lua"; }},
      {"a file digest that is not UTF-8", [](InstalledAddon& e) { e.files[0].sha256 = "\xC3"; }},
      {"a digest that is not UTF-8", [](InstalledAddon& e) { e.sha256 = "\xFE"; }},
      {"a version that is not UTF-8", [](InstalledAddon& e) { e.version = "1.\xFF"; }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directories(dir / ".brenmar-ui");
    // A good record is put in place first, so that the check below can show a refused write leaves
    // the earlier file byte for byte as it was.
    ASSERT_TRUE(testing::set_installed_record(dir.path(), InstalledRecord{sample_entry()}, rules));
    const std::string old = read_file(dir / ".brenmar-ui" / "installed.json");
    InstalledAddon entry = sample_entry();
    c.spoil(entry);
    // The spoiled entry comes after a good one: the write is refused as a whole, and the good
    // entry is not written without it.
    auto written = testing::set_installed_record(dir.path(), InstalledRecord{sample_entry(), entry}, rules);
    ASSERT_FALSE(written) << c.label;
    EXPECT_EQ(written.error(), FolderError::write_failed({WriteFailureKind::Unknown, 0})) << c.label;
    EXPECT_EQ(read_file(dir / ".brenmar-ui" / "installed.json"), old) << c.label;
  }

  // The largest values the reader takes are written; a version it would drop only
  // leaves the version out.
  TempDir dir;
  fs::create_directories(dir / ".brenmar-ui");
  InstalledAddon edge = sample_entry();
  edge.project = kTooLarge - 1;
  edge.files[0].modified = -9'007'199'254'740'991;
  // The leading space makes this no display name, though it is proper UTF-8, so it is left out and
  // the write succeeds. A version that is not UTF-8 fails the write instead, as in the cases
  // above.
  edge.version = " spaced";
  ASSERT_TRUE(testing::set_installed_record(dir.path(), InstalledRecord{edge}, rules));
  edge.version.reset();
  EXPECT_EQ(read_installed_record(dir.path()), InstalledRecord{edge});
}

TEST(InstalledRecordWriter, WritesUpTo32MiBAndNoMore) {
  TempDir dir;
  fs::create_directories(dir / ".brenmar-ui");
  WindowsFileNameRules rules;
  const fs::path file = dir / ".brenmar-ui" / "installed.json";
  InstalledAddon entry = sample_entry();
  // The size is measured with an empty path, then the path fills the rest. Each p is one byte and
  // needs no escape, so the file comes out at exactly the cap: if the rest took 200 bytes, the
  // path would have 33,554,432 - 200 = 33,554,232.
  entry.files[0].path.clear();
  const std::size_t overhead = json_write(installed_record_json(InstalledRecord{entry})).size();
  entry.files[0].path = std::string(kInstalledRecordCap - overhead, 'p');
  ASSERT_TRUE(testing::set_installed_record(dir.path(), InstalledRecord{entry}, rules));
  EXPECT_EQ(fs::file_size(file), kInstalledRecordCap);
  EXPECT_EQ(read_installed_record(dir.path()).size(), 1u);

  entry.files[0].path += "p";
  auto written = testing::set_installed_record(dir.path(), InstalledRecord{entry}, rules);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), FolderError::write_failed({WriteFailureKind::Unknown, 0}));
  // The refused write left the earlier file, which is exactly at the cap and still reads. Writer
  // and reader have to share this limit, or the program could write a record it then reads as
  // empty.
  EXPECT_EQ(fs::file_size(file), kInstalledRecordCap);
  EXPECT_EQ(read_installed_record(dir.path()).size(), 1u);
}

TEST(InstalledRecordWriter, RemovesTemporaryFilesOfAnUnfinishedWrite) {
  TempDir dir;
  WindowsFileNameRules rules;
  write_file(dir / ".brenmar-ui" / "installed.json.part", "left by a crash");
  write_file(dir / ".brenmar-ui" / "installed.json.partXk3f9a", "left by a crash");
  // Shares the .part ending but belongs to another file. The clean-up must go by the whole start
  // of the name, installed.json.part, with or without more characters after it.
  write_file(dir / ".brenmar-ui" / "other.json.part", "not ours");
  ASSERT_TRUE(testing::set_installed_record(dir.path(), InstalledRecord{sample_entry()}, rules));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / ".brenmar-ui")) names.push_back(e.path().filename());
  // A directory iterator gives names in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"installed.json", "other.json.part"}));
}

// Changing the record reads it for the change: what is no record this version reads
// is kept aside whole before a new record of the entries that still read is written, what cannot be read stops the
// change, and neither is ever replaced.
TEST(InstalledRecordChange, KeepsAsideWhatItCannotTakeAndNeverReplacesWhatItCannotRead) {
  WindowsFileNameRules rules;
  const std::string good = record_text({entry_text()});
  // The second entry has its size as text. The plain reader returns nothing for this record, but a
  // change saves the first entry: with the added one that makes the 2 entries expected below.
  const std::string refused = record_text({entry_text(), entry_text("size", R"("100")")});
  struct Case {
    std::string label;
    std::function<void(const fs::path& game, FaultyFileOps& ops)> arrange;
    bool fails;              // the change fails, and the file stays as it is
    std::string kept_aside;  // the name what was there is kept under; empty when none
    std::size_t entries;     // in the record afterwards
  };
  // The count is what could be saved plus the one added: 1 + 1 for a good or partly readable
  // record, 0 + 1 for broken JSON, a folder or marker 2, whose entries are not taken over even
  // though they read. In the failing cases the count is not looked at, as the loop moves on first.
  const std::vector<Case> cases = {
      {"no work folder", [](const fs::path&, FaultyFileOps&) {}, false, "", 1},
      {"no record", [](const fs::path& g, FaultyFileOps&) { fs::create_directories(g / ".brenmar-ui"); }, false, "", 1},
      {"a record", [&](const fs::path& g, FaultyFileOps&) { write_file(g / ".brenmar-ui" / "installed.json", good); },
       false, "", 2},
      {"an entry this version does not read",
       [&](const fs::path& g, FaultyFileOps&) { write_file(g / ".brenmar-ui" / "installed.json", refused); }, false,
       "installed.json.unread-1", 2},
      {"not JSON", [](const fs::path& g, FaultyFileOps&) { write_file(g / ".brenmar-ui" / "installed.json", "{"); },
       false, "installed.json.unread-1", 1},
      {"an earlier one kept aside already",
       [&](const fs::path& g, FaultyFileOps&) {
         write_file(g / ".brenmar-ui" / "installed.json.unread-1", "older");
         write_file(g / ".brenmar-ui" / "installed.json", refused);
       },
       false, "installed.json.unread-2", 2},
      {"entries that read under a wrong marker",
       [&](const fs::path& g, FaultyFileOps&) {
         write_file(g / ".brenmar-ui" / "installed.json", record_text({entry_text()}, "2"));
       },
       false, "installed.json.unread-1", 1},
      {"a folder in its place",
       [](const fs::path& g, FaultyFileOps&) { fs::create_directories(g / ".brenmar-ui" / "installed.json" / "x"); },
       false, "installed.json.unread-1", 1},
      {"a read that fails",
       [&](const fs::path& g, FaultyFileOps& ops) {
         write_file(g / ".brenmar-ui" / "installed.json", good);
         ops.fail_named(FileOp::ReadFile, "installed.json", EIO);
       },
       true, "", 1},
      {"a work folder that is a link",
       [&](const fs::path& g, FaultyFileOps&) {
         write_file(g / "elsewhere" / "installed.json", good);
         fs::create_directory_symlink(g / "elsewhere", g / ".brenmar-ui");
       },
       true, "", 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SystemFileOps system;
    FaultyFileOps ops(system);
    c.arrange(dir.path(), ops);
    const fs::path record = dir / ".brenmar-ui" / "installed.json";
    // Read directly, not through ops, so the planted read failure does not affect it. It stays
    // empty when nothing or a folder is there, and the byte comparisons below are then skipped.
    const std::optional<std::string> before =
        fs::is_regular_file(record) ? std::optional<std::string>(read_file(record)) : std::optional<std::string>();
    // Gives the case without a work folder the one that a write needs. Where a folder or a link to
    // one already exists, this changes nothing.
    fs::create_directories(dir / ".brenmar-ui");
    InstalledAddon added = sample_entry();
    // A project of its own tells the added entry apart from the sample already in the record.
    added.project = 99;
    auto changed = change_installed_record(dir.path(), rules, ops, [&](InstalledRecord& r) { r.push_back(added); });
    EXPECT_EQ(changed.has_value(), !c.fails) << c.label;
    if (c.fails) {
      if (before) {
        // canonical follows the linked work folder to the real file, so this also shows that the
        // record behind the link was not touched.
        EXPECT_EQ(read_file(fs::canonical(record)), *before) << c.label;
      }
      continue;
    }
    if (!c.kept_aside.empty()) {
      const fs::path kept = dir / ".brenmar-ui" / c.kept_aside;
      if (before) {
        EXPECT_EQ(read_file(kept), *before) << c.label << ": kept byte for byte";
      }
      EXPECT_TRUE(fs::exists(kept)) << c.label;
    }
    const InstalledRecord now = read_installed_record(dir.path());
    EXPECT_EQ(now.size(), c.entries) << c.label;
    // The added entry must be last: entries that were saved keep their place, and the change is
    // applied to them rather than to an empty record.
    EXPECT_TRUE(!now.empty() && now.back() == added) << c.label;
  }
}

TEST(InstalledRecordChange, AChangeThatChangesNothingWritesNothing) {
  TempDir dir;
  WindowsFileNameRules rules;
  SystemFileOps system;
  FaultyFileOps ops(system);
  write_file(dir / ".brenmar-ui" / "installed.json", record_text({entry_text()}));
  ASSERT_TRUE(change_installed_record(dir.path(), rules, ops, [](InstalledRecord&) {}));
  // A write creates a temporary file and renames it over the record, so with neither call made the
  // file was left alone. Both counts are at least 0, so a sum of 0 means each is 0.
  EXPECT_EQ(ops.calls(FileOp::CreateFile) + ops.calls(FileOp::RenameOver), 0);
}

TEST(DisplayName, FollowsTheVersionRule) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Literals such as "1\xC2\x85" "0" are split because a hex escape takes in every hex digit after
  // it: unsplit, \x850 would be read as one value too large for a byte. U+0085 and U+009F are
  // control characters and are refused inside the text, while U+00A1, past that range, is
  // accepted.
  const std::vector<Case> cases = {
      {"1.2.3", true},
      {"v10.0 beta", true},
      {std::string(100, 'x'), true},
      {std::string(101, 'x'), false},
      {[] {
         // The limit counts characters, not bytes: each of these takes two bytes, so a byte count
         // would see 200 and refuse a name that is exactly at the limit of 100.
         std::string s;
         for (int i = 0; i < 100; ++i) s += "\xC3\xA9";  // 100 characters, 200 bytes
         return s;
       }(),
       true},
      {"", false},
      {" 1.0", false},
      {"1.0 ", false},
      {"1.0\xC2\xA0", false},  // no-break space
      {"1\t0", false},
      {"1\x7F", false},
      {"1\xC2\x85"
       "0",
       false},  // U+0085
      {"1\xC2\x9F"
       "0",
       false},  // U+009F
      {"1\xC2\xA1"
       "0",
       true},  // U+00A1
      {"1\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_display_name(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace brenmar
