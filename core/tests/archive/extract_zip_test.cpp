/*
 * Builds zip archives, well formed and deliberately broken, runs extract_zip on them into a
 * staging folder, and compares the result and the files on disk with what is expected. The
 * expectations rest on the order of the work: a first pass checks entry count, names and kinds
 * before anything is written, then the data is written with sizes and checksums checked along the
 * way, and the search for .toc files comes last. A refused archive therefore leaves staging empty
 * or partly filled, depending on the stage that refused it. Whatever the outcome, nothing beside
 * the staging folder may change. The final tests check the path helpers and the name table without
 * an archive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/extract_zip.h"
#include "archive/test_tree.h"
#include "archive/test_zip.h"
#include "doubles/faulty_file_ops.h"
#include "file_names/file_name_rules.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using EK = ExtractError::Kind;
using testing::build_zip;
using testing::file_entry;
using testing::folder_entry;
using testing::link_entry;
using testing::picture_tree;
using testing::TempDir;
using testing::TestZipEntry;
using testing::write_file;
using testing::write_zip;
using testing::ZipOptions;

// Gives a top-level folder the file it must have to be accepted, such as A/A.toc for "A". Most
// archives here start with it so that the entry under test is the only reason for a refusal.
TestZipEntry toc(const std::string& folder) {
  return file_entry(folder + "/" + folder + ".toc", "## Title: T\n");
}

// The last argument turns deflate off, so the data lies in the archive as it is and a test can
// swap in a payload of the same length.
TestZipEntry stored(std::string name, std::string data) {
  return file_entry(std::move(name), std::move(data), false);
}

std::string name_of(const std::expected<std::vector<std::string>, ExtractError>& r) {
  return r ? "success" : std::string(extract_error_name(r.error().kind));
}

class ExtractZip : public ::testing::Test {
 protected:
  // The picture is taken after keep.txt is written; a test that adds to the outside folder later
  // has to take it again.
  void SetUp() override {
    fs::create_directory(staging_);
    write_file(dir_ / "outside" / "keep.txt", "outside");
    outside_before_ = picture_tree(dir_ / "outside");
  }

  // Writes a.zip anew on each call but does not clear the staging folder. A test that extracts
  // twice calls reset_staging() in between, or files of the first run would still be there in the
  // second.
  std::expected<std::vector<std::string>, ExtractError> extract(const std::vector<TestZipEntry>& entries,
                                                                const ZipOptions& options = {},
                                                                std::uint64_t max_entries = kArchiveEntryLimit,
                                                                std::uint64_t max_bytes = kArchiveByteLimit) {
    write_zip(archive_, entries, options);
    return extract_zip(archive_, staging_, rules_, ops_, max_entries, max_bytes);
  }

  // Also resets ops_, so armed faults and call counts do not carry over from one row of a table to
  // the next.
  void reset_staging() {
    fs::remove_all(staging_);
    fs::create_directory(staging_);
    ops_.reset();
  }

  // Nothing outside the staging folder changed.
  void expect_outside_untouched() {
    EXPECT_EQ(picture_tree(dir_ / "outside"), outside_before_);
    // An entry such as ../evil.lua would land here, beside staging and not in the outside folder,
    // so the temporary folder may hold only these three names. A test that puts something else in
    // it cannot use this check.
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "staging" || name == "outside" || name == "a.zip") << "stray entry " << name;
    }
  }

  // archive_ and staging_ are built from dir_, and ops_ from system_, so the order of these
  // members matters.
  TempDir dir_;
  fs::path archive_ = dir_ / "a.zip";
  fs::path staging_ = dir_ / "staging";
  WindowsFileNameRules rules_;
  SystemFileOps system_;
  FaultyFileOps ops_{system_};
  testing::TreePicture outside_before_;
};

TEST_F(ExtractZip, WritesFoldersAndSkipsLooseFiles) {
  const std::string big(200'000, 'x');  // more than one chunk
  auto r = extract({folder_entry("MyAddon/"), toc("MyAddon"), file_entry("MyAddon/Libs/Core.lua", big),
                    stored("readme.txt", "loose"), toc("Alpha"), file_entry("Alpha/x.lua", "x")});
  ASSERT_TRUE(r) << name_of(r);
  // The names come back sorted and not in archive order: MyAddon is first in the archive.
  // readme.txt lies in no folder, so it adds no name and is not written.
  EXPECT_EQ(*r, (std::vector<std::string>{"Alpha", "MyAddon"}));
  const testing::TreePicture want = {
      {"Alpha", "folder"},
      {"Alpha/Alpha.toc", "file:## Title: T\n"},
      {"Alpha/x.lua", "file:x"},
      {"MyAddon", "folder"},
      {"MyAddon/MyAddon.toc", "file:## Title: T\n"},
      {"MyAddon/Libs", "folder"},
      {"MyAddon/Libs/Core.lua", "file:" + big},
  };
  EXPECT_EQ(picture_tree(staging_), want);
  expect_outside_untouched();
}

// Each file as written, whatever its size or how it is stored: its bytes on disk, and
// the size and digest the extraction tells of it.
TEST_F(ExtractZip, TellsEachFileWrittenWithTheDigestOfItsBytes) {
  struct Case {
    const char* label;
    std::size_t size;
    bool deflated;
  };
  // 262'144 and 262'145 lie on either side of a piece boundary: the first fills its last piece
  // exactly, the second leaves one byte over. The empty row makes sure that a file without data is
  // still created and reported with the digest of no bytes.
  const std::vector<Case> cases = {
      {"empty", 0, true},
      {"one byte", 1, true},
      {"one piece", 262'144, true},
      {"one piece and a byte", 262'145, true},
      {"larger than inflated at once", 3 << 20, true},
      {"stored", 70'000, false},
  };
  for (const Case& c : cases) {
    reset_staging();
    std::string data(c.size, '\0');
    // Repeats a 16-byte text whose characters move up by 0, 1 or 2, changing every 4099 bytes:
    // bytes 0 to 4098 are plain, 4099 to 8197 are shifted by 1, and 12'297 starts over. In the
    // larger rows, neighbouring pieces therefore differ, and one lost, doubled or swapped would
    // show in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) {
      const auto shift = static_cast<char>(i / 4099 % 3);
      data[i] = static_cast<char>("-- lua code\n\tx=1"[i % 16] + shift);
    }
    write_zip(archive_, {toc("A"), file_entry("A/Libs/x.lua", data, c.deflated), stored("loose.txt", "loose")});
    std::vector<ExtractedFile> written;
    auto r = extract_zip(archive_, staging_, rules_, ops_, kArchiveEntryLimit, kArchiveByteLimit, &written);
    ASSERT_TRUE(r) << c.label << ": " << name_of(r);
    EXPECT_EQ(testing::read_file(staging_ / "A" / "Libs" / "x.lua"), data) << c.label;
    // Two and not three: the loose file is not written, so it is not reported either. The others
    // come in archive order.
    ASSERT_EQ(written.size(), 2u) << c.label;
    EXPECT_EQ(written[0].path, "A/A.toc") << c.label;
    EXPECT_EQ(written[0].sha256, sha256(std::string_view("## Title: T\n"))) << c.label;
    EXPECT_EQ(written[1].path, "A/Libs/x.lua") << c.label;
    EXPECT_EQ(written[1].size, c.size) << c.label;
    EXPECT_EQ(written[1].sha256, sha256(std::string_view(data))) << c.label;
  }
}

TEST_F(ExtractZip, ReadsZip64RecordsAndEmptyFolders) {
  // 70'000 bytes would fit the ordinary size fields. It is the ZIP64 form of the records that is
  // tested here, not a large file.
  TestZipEntry big = file_entry("A/data.bin", std::string(70'000, 'z'));
  big.zip64 = true;
  ZipOptions options;
  options.zip64_end = true;
  auto r = extract({toc("A"), big, folder_entry("A/empty/")}, options);
  ASSERT_TRUE(r) << name_of(r);
  EXPECT_EQ(fs::file_size(staging_ / "A" / "data.bin"), 70'000u);
  // A folder entry makes its folder even when no file lies in it.
  EXPECT_TRUE(fs::is_directory(staging_ / "A" / "empty"));
}

TEST_F(ExtractZip, ReadsRecordsWhereverTheyFallInTheFile) {
  // Names, data and extra fields of many lengths, so that the records of the central
  // directory and the local headers begin, end and straddle every part of the
  // stretch of file the reader reads at once.
  std::vector<TestZipEntry> entries = {toc("A")};
  testing::TreePicture want = {{"A", "folder"}, {"A/A.toc", "file:## Title: T\n"}};
  // Every length comes from i, so a failure repeats exactly. For i = 8 the path has 8 % 7 = 1
  // folder, named with 1 + 296 % 140 = 17 letters; the data is 63'352 % 9000 = 352 times "i",
  // deflated because 8 is even; and the extra field is 4 + 104 = 108 bytes long.
  for (int i = 0; i < 400; ++i) {
    std::string path = "A";
    for (int part = 0; part < i % 7; ++part) {
      path += "/" + std::string(static_cast<std::size_t>(1 + (i * 37 + part * 11) % 140), 'd');
      want[path] = "folder";
    }
    path += "/f" + std::to_string(i);
    std::string data(static_cast<std::size_t>((i * 7919) % 9000), static_cast<char>('a' + i % 26));
    TestZipEntry e = i % 2 == 0 ? file_entry(path, data) : stored(path, data);
    e.extra = std::string(static_cast<std::size_t>(4 + (i * 13) % 300), '\0');
    e.extra[0] = static_cast<char>(0x34);  // an unknown extra record holding the rest
    // An extra record starts with a two-byte id and a two-byte length, low byte first, and the
    // length leaves out these 4 bytes. A 300-byte field thus records 296, or 0x128: 0x28 here and
    // 0x01 in the next byte.
    e.extra[2] = static_cast<char>((e.extra.size() - 4) & 0xFF);
    e.extra[3] = static_cast<char>((e.extra.size() - 4) >> 8);
    entries.push_back(std::move(e));
    want[path] = "file:" + data;
  }
  // Guards the test's own premise: the records only straddle the reader's stretches if the archive
  // is many times longer than one of them.
  ASSERT_GT(build_zip(entries).size(), 1'000'000u);
  auto r = extract(entries);
  ASSERT_TRUE(r) << name_of(r) << " " << (r ? "" : r.error().message);
  EXPECT_EQ(picture_tree(staging_), want);

  // A name longer than that stretch is read whole, then refused by the name rules.
  reset_staging();
  auto long_name = extract({toc("A"), stored("A/" + std::string(40'000, 'n'), "x")});
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error().kind, EK::NameRefused);
  EXPECT_TRUE(picture_tree(staging_).empty());
}

TEST_F(ExtractZip, ReadsAnArchiveAfterLeadingBytes) {
  // build_zip knows nothing of the 17 bytes put in front, so the offsets it records are that much
  // too small, and the reader has to make up the difference to find the entries.
  write_file(archive_, "#!self-extractor\n" + build_zip({toc("A"), file_entry("A/x.lua", "x")}));
  auto r = extract_zip(archive_, staging_, rules_, ops_);
  ASSERT_TRUE(r) << name_of(r);
  EXPECT_EQ(testing::read_file(staging_ / "A" / "x.lua"), "x");
}

TEST_F(ExtractZip, NeverAppliesArchiveModes) {
  TestZipEntry e = stored("A/run.sh", "#!/bin/sh\n");
  // The upper 16 bits of this field hold the Unix mode, hence the shift.
  e.external_attributes = 0104777u << 16;  // setuid, world-writable, executable
  TestZipEntry d = folder_entry("A/d/");
  d.external_attributes = 041777u << 16;  // sticky, world-writable
  auto r = extract({toc("A"), e, d});
  ASSERT_TRUE(r) << name_of(r);
  struct stat st {};
  ASSERT_EQ(::stat((staging_ / "A" / "run.sh").c_str(), &st), 0);
  // 07111 covers setuid, setgid, sticky and the three execute bits, none of which may come from
  // the archive. The next line does the same for writing by others.
  EXPECT_EQ(st.st_mode & 07111, 0u);
  EXPECT_EQ(st.st_mode & 0002, 0u);
  ASSERT_EQ(::stat((staging_ / "A" / "d").c_str(), &st), 0);
  // The execute bits are left out of this mask, because a folder needs them to be entered.
  EXPECT_EQ(st.st_mode & 07002, 0u);
}

// Archives refused in the first pass: nothing is written anywhere.
TEST_F(ExtractZip, RefusesHostileEntriesBeforeWritingAnything) {
  TestZipEntry encrypted = stored("A/x.lua", "x");
  encrypted.flags = 1;
  TestZipEntry aes = stored("A/x.lua", "x");
  aes.flags = 1;
  aes.method = 99;
  aes.extra = std::string(
      "\x01\x99\x07\x00\x02\x00"
      "AE\x03\x08\x00",
      11);
  // The name ends in a slash like a folder's while the mode says link; the mode has to win.
  TestZipEntry link_folder = link_entry("A/linked/", "/etc");
  TestZipEntry dos_folder = folder_entry("A/dos/");
  dos_folder.made_by = 20;  // DOS
  dos_folder.external_attributes = 0x10;
  // Parts of 200 bytes are shorter than the 256 of the "long part" row, so it is the length of the
  // whole path that goes over the limit here. deep_path does the opposite: its parts are single
  // letters, but there are kMaxEntryPathParts + 1 of them, counting the leading A.
  const std::string long_part(200, 'p');
  std::string long_path = "A";
  while (long_path.size() <= kMaxEntryPathBytes) long_path += "/" + long_part;
  std::string deep_path = "A";
  for (std::size_t i = 0; i < kMaxEntryPathParts; ++i) deep_path += "/d";

  // An empty message means that only the kind is compared, for kinds that say enough by
  // themselves.
  struct Case {
    const char* label;
    std::vector<TestZipEntry> entries;
    EK want;
    std::string message = {};
    std::string prefix = {};  // bytes before the archive, as a self-extracting one has
  };
  // The clash rows must fail even on a disk that would keep both spellings, because names are
  // compared by the Windows rules. The NUL row passes its length, 8, since a plain literal would
  // end at the NUL. A.toc in the loose-files row is itself loose, so there is still no folder. The
  // last row gets through the whole first pass and fails only for want of a .toc, which shows that
  // its attributes were not taken for a link.
  const std::vector<Case> cases = {
      {"parent part", {toc("A"), stored("../evil.lua", "x")}, EK::ParentPart},
      {"parent inside", {toc("A"), stored("A/../../evil.lua", "x")}, EK::ParentPart},
      {"absolute", {toc("A"), stored("/abs.lua", "x")}, EK::AbsolutePath},
      {"drive letter",
       {toc("A"), stored("C:/x.lua", "x")},
       EK::NameRefused,
       "a name holds a character Windows forbids"},
      {"backslash", {toc("A"), stored("a\\b.lua", "x")}, EK::NameRefused, "a name holds a character Windows forbids"},
      {"backslash parent",
       {toc("A"), stored("A\\..\\..\\evil.lua", "x")},
       EK::NameRefused,
       "a name holds a character Windows forbids"},
      {"folder ending in backslash",
       {toc("A"), folder_entry("A\\")},
       EK::NameRefused,
       "a name holds a character Windows forbids"},
      {"embedded NUL", {toc("A"), stored(std::string("A/x\0.lua", 8), "x")}, EK::NulByte},
      {"not UTF-8", {toc("A"), stored("A/\xff\xfe.lua", "x")}, EK::NameNotText},
      {"overlong UTF-8 slash",
       {toc("A"), stored("A\xc0\xaf..\xc0\xaf"
                         "x",
                         "x")},
       EK::NameNotText},
      {"reserved name", {toc("A"), stored("CON/a.lua", "x")}, EK::NameRefused, "a name is a reserved device name"},
      {"dot part", {toc("A"), stored("A/./x.lua", "x")}, EK::DotPart},
      {"empty part", {toc("A"), stored("A//x.lua", "x")}, EK::EmptyPart},
      {"empty name", {toc("A"), stored("", "x")}, EK::EmptyPath},
      {"case clash", {stored("MyAddon/a.lua", "a"), stored("myaddon/b.lua", "b")}, EK::AlreadyThere},
      {"case clash of a file", {toc("A"), stored("A/Core.lua", "1"), stored("A/CORE.LUA", "2")}, EK::AlreadyThere},
      {"folder spelt twice", {folder_entry("A/"), folder_entry("a/")}, EK::AlreadyThere},
      {"same file twice", {toc("A"), stored("A/x.lua", "1"), stored("A/x.lua", "2")}, EK::AlreadyThere},
      {"file then folder", {toc("A"), stored("A/x", "1"), folder_entry("A/x/")}, EK::AlreadyThere},
      {"file under a file", {toc("A"), stored("A/x", "1"), stored("A/x/y.lua", "2")}, EK::AlreadyThere},
      {"symbolic link", {toc("A"), link_entry("A/link", "/etc/passwd")}, EK::LinkEntry},
      {"link named as folder", {toc("A"), link_folder}, EK::LinkEntry},
      {"encrypted", {toc("A"), encrypted}, EK::Encrypted},
      {"AES", {toc("A"), aes}, EK::Encrypted},
      {"long path", {toc("A"), stored(long_path, "x")}, EK::NameRefused, "a name is too long"},
      {"deep path", {toc("A"), stored(deep_path, "x")}, EK::NameRefused, "a name is too long"},
      {"long part", {toc("A"), stored("A/" + std::string(256, 'n'), "x")}, EK::NameRefused, "a name is too long"},
      {"only loose files", {stored("a.lua", "x"), stored("A.toc", "y")}, EK::NoFolder},
      {"no entries", {}, EK::NoFolder, {}, "JUNK"},
      {"DOS folder is no link", {dos_folder, stored("x.lua", "x")}, EK::NoToc},
  };
  for (const Case& c : cases) {
    reset_staging();
    write_file(archive_, c.prefix + build_zip(c.entries));
    auto r = extract_zip(archive_, staging_, rules_, ops_);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(extract_error_name(r.error().kind), extract_error_name(c.want)) << c.label;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message) << c.label;
      EXPECT_EQ(r.error().platform, "Windows") << c.label;
    }
    // The .toc check runs after writing, so that row may leave files behind. For the others an
    // empty tree is not enough: the call counts also rule out something written and then removed.
    if (c.want != EK::NoToc) {
      EXPECT_TRUE(picture_tree(staging_).empty()) << c.label;
      EXPECT_EQ(ops_.calls(FileOp::MakeFolder) + ops_.calls(FileOp::CreateFile), 0) << c.label;
    }
    expect_outside_untouched();
  }
}

TEST_F(ExtractZip, LinkModeWinsOverAFolderName) {
  EXPECT_EQ(entry_kind("A/x/", 0120777u << 16), EntryKind::Link);
  EXPECT_EQ(entry_kind("A/x", 0120777u << 16), EntryKind::Link);
  // Folder bits 0040000 and link bits 0120000 together give 0160000. The link bits count even when
  // they are not alone, so comparing the type for equality would miss this one.
  EXPECT_EQ(entry_kind("A/x", 0160000u << 16), EntryKind::Link);  // both bits set
  EXPECT_EQ(entry_kind("A/x", 0100644u << 16), EntryKind::File);
  EXPECT_EQ(entry_kind("A/x/", 0), EntryKind::Folder);
  // A trailing backslash makes a folder here, although the name check refuses such a name: the
  // kind is told apart without judging the name.
  EXPECT_EQ(entry_kind("A\\x\\", 0), EntryKind::Folder);
  EXPECT_EQ(entry_kind("A/x", 0x10), EntryKind::File);    // DOS folder bit alone: the name decides
  EXPECT_EQ(entry_kind("A/x", 0xA000), EntryKind::File);  // mode bits only count in the upper half
}

TEST_F(ExtractZip, CountsEntriesAgainstTheLimit) {
  // The default limit: loose files count but are never written.
  std::vector<TestZipEntry> entries = {toc("A")};
  // The .toc entry counts too, so the loop adds one entry fewer than the limit and the archive
  // holds exactly the allowed number.
  for (int i = 1; entries.size() < kArchiveEntryLimit; ++i) entries.push_back(stored("f" + std::to_string(i), ""));
  auto at_limit = extract(entries);
  ASSERT_TRUE(at_limit) << name_of(at_limit);
  reset_staging();
  entries.push_back(stored("one-more", ""));
  auto over = extract(entries);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, EK::TooManyEntries);
  EXPECT_TRUE(picture_tree(staging_).empty());

  // The count runs before the name check of the same entry.
  reset_staging();
  // The third entry is both over the limit of 2 and a path with a parent part, so the kind
  // reported shows which check ran first.
  auto r = extract({toc("A"), stored("b", ""), stored("../x", "")}, {}, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EK::TooManyEntries);
}

TEST_F(ExtractZip, CountsBytesBeforeWritingThem) {
  const std::uint64_t limit = 1000;
  // Has to be the same text that toc() writes, since its 12 bytes count toward the limit.
  const std::string toc_text = "## Title: T\n";
  // 1000 - 12 - 10 leaves 978 bytes. With a second file of 10 the total is exactly 1000 and
  // passes; with 11 it is 1001 and must be refused.
  const std::string first(limit - toc_text.size() - 10, 'a');
  auto exact =
      extract({toc("A"), stored("A/one", first), stored("A/two", std::string(10, 'b'))}, {}, kArchiveEntryLimit, limit);
  ASSERT_TRUE(exact) << name_of(exact);

  reset_staging();
  auto over =
      extract({toc("A"), stored("A/one", first), stored("A/two", std::string(11, 'b'))}, {}, kArchiveEntryLimit, limit);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, EK::ArchiveTooLarge);
  // The chunk that would pass the limit was never written.
  EXPECT_EQ(fs::file_size(staging_ / "A" / "two"), 0u);

  // A deflate bomb: a small archive that inflates far beyond the limit.
  reset_staging();
  auto bomb =
      extract({toc("A"), file_entry("A/zeros", std::string(50'000'000, '\0'))}, {}, kArchiveEntryLimit, 1'000'000);
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error().kind, EK::ArchiveTooLarge);
  // file_size throws if there is no file, so this also shows that the extraction had begun on the
  // entry and stopped partway, with no more than the limit on disk.
  EXPECT_LE(fs::file_size(staging_ / "A" / "zeros"), 1'000'000u);
  expect_outside_untouched();
}

// Archives whose data is found bad while it is written.
TEST_F(ExtractZip, RefusesBadDataWhileWriting) {
  // Each entry here passes the first pass and goes wrong only once its data is read. Setting a
  // field after the entry is built makes the record disagree with the data behind it.
  TestZipEntry inflates_more = file_entry("A/x.lua", std::string(100'000, 'q'));
  inflates_more.declared_size = 1000;
  TestZipEntry stored_more = stored("A/x.lua", std::string(5000, 'q'));
  stored_more.declared_size = 100;
  // Declares 6 bytes and holds 5, so the data ends before the size is reached.
  TestZipEntry yields_less = stored("A/x.lua", "short");
  yields_less.declared_size = 6;
  yields_less.payload = "short";
  // "o" and "O" differ in one bit. The length still matches, so only the checksum can tell that
  // the data changed.
  TestZipEntry flipped = stored("A/x.lua", "some stored data");
  flipped.payload = "some stOred data";
  TestZipEntry bad_crc = file_entry("A/x.lua", std::string(1000, 'c'));
  bad_crc.crc = 12345;
  TestZipEntry bzip2 = stored("A/x.lua", "data");
  bzip2.method = 12;
  TestZipEntry lzma = stored("A/x.lua", "data");
  lzma.method = 14;
  // Has the AES extra field but not the encryption flag, so it is refused as Unreadable here and
  // not as Encrypted in the first pass.
  TestZipEntry aes_unflagged = stored("A/x.lua", "data");
  aes_unflagged.extra = std::string(
      "\x01\x99\x07\x00\x02\x00"
      "AE\x03\x08\x00",
      11);
  TestZipEntry corrupt = file_entry("A/x.lua", "data");
  corrupt.payload = std::string("\xff\xff\xff\xff\xff\xff", 6);
  TestZipEntry zip64_without_sizes = stored("A/x.lua", "data");
  zip64_without_sizes.zip64 = true;
  zip64_without_sizes.extra = std::string("\x01\x00\x04\x00\x00\x00\x00\x00", 8);
  // The first 10 bytes of a real deflate stream: valid as far as they go, but the stream never
  // reaches its end.
  TestZipEntry cut = file_entry("A/x.lua", std::string(10'000, 'r') + "tail");
  cut.payload = testing::deflate_raw(std::string(10'000, 'r') + "tail").substr(0, 10);

  struct Case {
    const char* label;
    TestZipEntry entry;
    EK want;
  };
  // More data than declared is SizeMismatch, while less data than declared is Unreadable, like a
  // wrong checksum or a method that cannot be read.
  const std::vector<Case> cases = {
      {"inflates past its declared size", inflates_more, EK::SizeMismatch},
      {"stored data past its declared size", stored_more, EK::SizeMismatch},
      {"yields less than declared", yields_less, EK::Unreadable},
      {"flipped bit in stored data", flipped, EK::Unreadable},
      {"CRC mismatch", bad_crc, EK::Unreadable},
      {"bzip2", bzip2, EK::Unreadable},
      {"LZMA", lzma, EK::Unreadable},
      {"AES field without the flag", aes_unflagged, EK::Unreadable},
      {"corrupt deflate data", corrupt, EK::Unreadable},
      {"deflate data cut short", cut, EK::Unreadable},
      {"ZIP64 field too short", zip64_without_sizes, EK::Unreadable},
  };
  for (const Case& c : cases) {
    reset_staging();
    auto r = extract({toc("A"), c.entry});
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(extract_error_name(r.error().kind), extract_error_name(c.want)) << c.label;
    if (c.want == EK::SizeMismatch) {
      // 1000 is the larger of the two declared sizes. Of the 100'000 and 5000 bytes on offer, no
      // more than that may have reached the disk.
      EXPECT_LE(fs::file_size(staging_ / "A" / "x.lua"), 1000u) << c.label;
    }
    expect_outside_untouched();
  }
}

TEST_F(ExtractZip, RefusesArchivesThatAreNotWholeZips) {
  // The 3000 stored bytes make up most of the archive, so cutting it in half falls inside the
  // data. Cutting off 5 bytes leaves an end record that is too short.
  const std::string good = build_zip({toc("A"), stored("A/x.lua", std::string(3000, 'x'))});
  ZipOptions multi_disk;
  multi_disk.disk_number = 1;
  ZipOptions big_directory;
  big_directory.directory_size = 1'000'000;
  std::string bad_local = good;
  bad_local[0] = 'X';  // the first local header's signature
  struct Case {
    const char* label;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"not a zip", "this is not a zip archive at all, just text"},
      {"cut in the data", good.substr(0, good.size() / 2)},
      {"cut in the end record", good.substr(0, good.size() - 5)},
      {"several disks", build_zip({toc("A")}, multi_disk)},
      {"directory larger than the file", build_zip({toc("A")}, big_directory)},
      {"bad local header", bad_local},
  };
  for (const Case& c : cases) {
    reset_staging();
    write_file(archive_, c.bytes);
    auto r = extract_zip(archive_, staging_, rules_, ops_);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().kind, EK::Unreadable) << c.label;
    // One kind covers many causes, so the message is what tells them apart and must not be empty.
    EXPECT_FALSE(r.error().message.empty()) << c.label;
    expect_outside_untouched();
  }
}

TEST_F(ExtractZip, NeedsATocFileInEveryTopLevelFolder) {
  struct Case {
    std::vector<TestZipEntry> entries;
    std::optional<std::string> missing;  // none: accepted
  };
  // The .toc may carry a suffix that starts with _ or -, and letter case does not matter.
  // MyAddonExtra.toc does not count for MyAddon, nor does a .toc in a subfolder or a folder that
  // is merely named like one.
  const std::vector<Case> cases = {
      {{stored("MyAddon/MyAddon_Mainline.toc", "x")}, std::nullopt},
      {{stored("MyAddon/myaddon-Classic.TOC", "x")}, std::nullopt},
      {{stored("MyAddon/MyAddonExtra.toc", "x")}, "MyAddon"},
      {{stored("MyAddon/Sub/MyAddon.toc", "x")}, "MyAddon"},
      {{folder_entry("MyAddon/MyAddon.toc/")}, "MyAddon"},
      {{toc("B"), stored("A/x.lua", "x"), stored("C/y.lua", "y")}, "A"},  // the first in order
  };
  for (const Case& c : cases) {
    reset_staging();
    auto r = extract(c.entries);
    if (!c.missing) {
      EXPECT_TRUE(r) << name_of(r);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ExtractError::no_toc(*c.missing));
  }
  // The files were written before the check.
  EXPECT_EQ(testing::read_file(staging_ / "C" / "y.lua"), "y");
}

TEST_F(ExtractZip, NeverWritesThroughALinkInTheDestination) {
  fs::create_directory(dir_ / "outside" / "target");
  // The new target folder would otherwise count as a change outside.
  outside_before_ = picture_tree(dir_ / "outside");
  struct Case {
    const char* label;
    std::function<void()> plant;
    EK want;
  };
  // The archive is an ordinary one and the obstacle is already in staging, so the first pass
  // cannot see it; it is met only when folders and files are made. The rows put a link at each
  // place a write passes through: the top folder, a folder inside it and the file itself.
  const std::vector<Case> cases = {
      {"link as the top folder", [&] { fs::create_directory_symlink(dir_ / "outside" / "target", staging_ / "A"); },
       EK::Link},
      {"link inside a folder",
       [&] {
         fs::create_directory(staging_ / "A");
         fs::create_directory_symlink(dir_ / "outside" / "target", staging_ / "A" / "Libs");
       },
       EK::Link},
      {"link as the file",
       [&] {
         fs::create_directory(staging_ / "A");
         fs::create_symlink(dir_ / "outside" / "keep.txt", staging_ / "A" / "A.toc");
       },
       EK::Link},
      {"file where a folder should be", [&] { write_file(staging_ / "A" / "Libs", "file"); }, EK::NotAFolder},
  };
  for (const Case& c : cases) {
    reset_staging();
    c.plant();
    auto r = extract({toc("A"), stored("A/Libs/x.lua", "x")});
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(extract_error_name(r.error().kind), extract_error_name(c.want)) << c.label;
    expect_outside_untouched();
  }
}

TEST_F(ExtractZip, ChecksTheDestinationAndTheArchivePath) {
  write_zip(archive_, {toc("A")});
  write_file(dir_ / "plain-file", "x");
  auto not_folder = extract_zip(archive_, dir_ / "plain-file", rules_, ops_);
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error().kind, EK::RootNotFolder);
  fs::remove(dir_ / "plain-file");

  auto missing_destination = extract_zip(archive_, dir_ / "nowhere", rules_, ops_);
  ASSERT_FALSE(missing_destination);
  EXPECT_EQ(missing_destination.error().kind, EK::IoText);

  // The write form of the error also carries a failure to open the archive, with its errno,
  // although nothing was being written.
  auto missing_archive = extract_zip(dir_ / "none.zip", staging_, rules_, ops_);
  ASSERT_FALSE(missing_archive);
  EXPECT_EQ(missing_archive.error(), ExtractError::write({WriteFailureKind::Missing, ENOENT}));

  // The link leads to an archive that could be read, and still it is not followed.
  fs::create_symlink(archive_, dir_ / "outside" / "link.zip");
  auto linked_archive = extract_zip(dir_ / "outside" / "link.zip", staging_, rules_, ops_);
  ASSERT_FALSE(linked_archive);
  EXPECT_EQ(linked_archive.error(), ExtractError::write({WriteFailureKind::Link, ELOOP}));

  // A folder can be opened but is no zip, so it ends as Unreadable and not as a failed open.
  auto folder_archive = extract_zip(dir_ / "outside", staging_, rules_, ops_);
  ASSERT_FALSE(folder_archive);
  EXPECT_EQ(folder_archive.error().kind, EK::Unreadable);
}

TEST_F(ExtractZip, ReportsEachFailedWriteWithItsKind) {
  const std::vector<TestZipEntry> entries = {toc("A"), file_entry("A/Libs/x.lua", std::string(100'000, 'x'))};
  struct Case {
    FileOp op;
    int call;
    int e;
    WriteFailureKind kind;
  };
  // The call numbers follow the archive: MakeFolder 1 and 2 are A and A/Libs, CreateFile 1 and 2
  // are A.toc and x.lua, Write 1 is the short .toc and Write 2 the start of x.lua. CloseFile 2
  // matters because some file systems report a failed write only at closing, so a close that fails
  // must fail the extraction.
  const std::vector<Case> cases = {
      {FileOp::MakeFolder, 1, EACCES, WriteFailureKind::Denied},
      {FileOp::MakeFolder, 2, EROFS, WriteFailureKind::ReadOnly},
      {FileOp::CreateFile, 1, EBUSY, WriteFailureKind::InUse},
      {FileOp::CreateFile, 2, EPERM, WriteFailureKind::Denied},
      {FileOp::Write, 1, ENOSPC, WriteFailureKind::DiskFull},
      {FileOp::Write, 2, EDQUOT, WriteFailureKind::DiskFull},
      {FileOp::CloseFile, 2, EIO, WriteFailureKind::Unknown},
  };
  for (const Case& c : cases) {
    reset_staging();
    ops_.fail_call(c.op, c.call, c.e);
    auto r = extract(entries);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ExtractError::write({c.kind, c.e})) << static_cast<int>(c.op) << "#" << c.call;
    expect_outside_untouched();
  }
}

TEST(ArchivePathParts, AncestorsAndTopLevelFolders) {
  // Ancestors come outermost first and leave out the path itself, so a file at the top has none.
  EXPECT_EQ(ancestor_folders("a/b/c.lua"), (std::vector<std::string_view>{"a", "a/b"}));
  EXPECT_TRUE(ancestor_folders("c.lua").empty());
  EXPECT_EQ(top_level_folder("a/b/c.lua", EntryKind::File), "a");
  EXPECT_EQ(top_level_folder("a", EntryKind::Folder), "a");
  EXPECT_EQ(top_level_folder("a/b", EntryKind::Folder), "a");
  // A file without a folder has no top-level folder, which is what makes it a loose file; a folder
  // at the top is its own.
  EXPECT_EQ(top_level_folder("c.lua", EntryKind::File), std::nullopt);
}

TEST(EntryNameTable, AllowsOnlyTheSameFolderAgain) {
  WindowsFileNameRules rules;
  struct Step {
    std::string path;
    bool folder;
    bool ok;
  };
  // One table runs through all the steps, so their order matters: A.LUA clashes only because a.lua
  // went in before it. The literal with \x9f is split because a hex escape takes in every hex
  // digit that follows, and the "e" is one.
  const std::vector<Step> steps = {
      {"MyAddon", true, true},
      {"MyAddon/a.lua", false, true},  // its ancestor is the same folder
      {"MyAddon", true, true},         // the same folder again
      {"MyAddon/Libs/x.lua", false, true},
      {"MyAddon/Libs", true, true},       // an ancestor seen before, now explicit
      {"MYADDON/b.lua", false, false},    // another spelling of a folder
      {"MyAddon/A.LUA", false, false},    // another spelling of a file
      {"MyAddon/a.lua/x", false, false},  // a file used as a folder
      {"Stra\xc3\x9f"
       "e/x",
       false, true},
      {"STRASSE/x", false, true},  // ß does not fold to SS
      {"\xc3\xa9/x", false, true},
      {"\xc3\x89/y", false, false},  // É and é fold alike
  };
  EntryNameTable table(rules);
  for (const Step& s : steps) {
    auto r = check_archive_entry_name(table, s.path, s.folder);
    EXPECT_EQ(r.has_value(), s.ok) << s.path;
    if (!r) {
      EXPECT_EQ(r.error().kind, EK::AlreadyThere) << s.path;
    }
  }
}

}  // namespace
}  // namespace brenmar
