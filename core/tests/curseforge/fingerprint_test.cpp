/*
 * Pins the fingerprint numbers of single byte strings and of number lists, then checks which files
 * of an add-on folder are counted. The hash tests need no disk. The tree tests build real folders
 * below a temporary directory with the AddonTree helpers, then compare the listed keys, the
 * folder's number, or the absence of a result. Expected numbers are either fixed constants or
 * composed from file_fingerprint and folder_fingerprint, so a fault in those two shows up first in
 * the hash tests.
 */
#include "curseforge/fingerprint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The hash of an empty text. It serves for a file with nothing left after filtering and for a
// folder without counted files, whose joined decimal text is empty as well.
constexpr std::uint32_t kEmpty = 1540447798;
constexpr std::uint32_t kAbc = 1621425345;

// Expected values come from a separate implementation of the hash.
TEST(FileFingerprint, MatchesTheReferenceValues) {
  struct Case {
    std::string_view bytes;
    std::uint32_t want;
  };
  // The sizes step through the hash's shapes: tails of one, two and three bytes, one whole block
  // of four, then a block with a tail. A change that breaks just one path fails just its own rows.
  const Case cases[] = {
      {"", kEmpty},
      {" \t\r\n", kEmpty},    // only removed bytes: the empty text
      {"abc", kAbc},          // a tail of three bytes
      {"a b\tc\r\n", kAbc},   // the filtered length enters the start value
      {"a", 626045324},       // one-byte tail
      {"ab", 1692487918},     // two-byte tail
      {"abcd", 3376380438},   // one whole block, no tail
      {"abcde", 3469237630},  // a block and a tail
      {"local x = 1\r\nprint(x)\r\n", 1447160503},
      {std::string_view("\xFF\x80\x00\x7F\xC3", 5), 2120093302},  // bytes, not text; NUL stays
      {"\x0B\x0C", 824117372},                                    // vertical tab and form feed are kept
  };
  for (const Case& c : cases) EXPECT_EQ(file_fingerprint(c.bytes), c.want) << ::testing::PrintToString(c.bytes);

  // Longer texts, white space at every position of the 16-byte blocks the filter takes.
  std::string pattern;
  // The explicit length of 19 keeps the NUL and the byte after it, where a plain literal would end
  // at the NUL. As 19 and 16 share no factor, each repeat shifts the white space three places
  // against the 16-byte blocks.
  for (int i = 0; i < 100; ++i) pattern += std::string_view("local\tx = \"a b\"\r\n\x00\xFE", 19);
  // The prefixes end at chosen edges: 16 fills one block exactly, 18 ends just after a NUL, 33 is
  // two blocks and one byte. The pattern holds 1900 bytes, enough for the 1000 prefix.
  const std::pair<std::size_t, std::uint32_t> prefixes[] = {
      {16, 1245115412}, {18, 3211682690}, {33, 3037436551}, {1000, 2279575641}};
  for (const auto& [size, want] : prefixes) EXPECT_EQ(file_fingerprint(pattern.substr(0, size)), want) << size;
}

TEST(FileFingerprint, DependsOnlyOnTheKeptBytes) {
  // Every mix of removed and kept bytes around block edges hashes as its kept bytes.
  const char alphabet[] = {'a', ' ', '\t', '\n', '\r', '\v', '\0', '\xFF'};
  // The fixed start value makes each run produce the same texts, so a failure can be repeated.
  std::uint64_t state = 7;
  for (int round = 0; round < 2000; ++round) {
    // A linear congruential step; the unsigned product wraps modulo 2^64 by design. The low bits
    // of such a generator repeat after short periods, which is why the picks below shift down to
    // higher bits.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Sizes run from 0 to 69, so texts cover the empty case, partial blocks and up to four whole
    // 16-byte blocks with a rest.
    const std::size_t size = (state >> 40) % 70;
    std::string text;
    std::string kept;
    for (std::size_t i = 0; i < size; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const char c = alphabet[(state >> 45) % std::size(alphabet)];
      text.push_back(c);
      // This is the filter in its plainest form, one byte at a time. Vertical tab, NUL and 0xFF
      // are kept, so treating them as white space would make the two hashes differ.
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') kept.push_back(c);
    }
    ASSERT_EQ(file_fingerprint(text), file_fingerprint(kept)) << ::testing::PrintToString(text);
  }
}

TEST(FolderFingerprint, SortsTheNumbersAndHashesTheirDecimalText) {
  struct Case {
    std::vector<std::uint32_t> numbers;
    std::uint32_t want;
  };
  // Numbers are joined without a separator after a numeric sort. Compared as signed values,
  // 4294967295 would be -1 and come first, giving "42949672951" in place of the expected
  // "14294967295".
  const Case cases[] = {
      {{}, kEmpty},
      {{kEmpty, kAbc}, 4035112605},  // "15404477981621425345"
      {{kAbc, kEmpty}, 4035112605},  // any order
      {{4294967295u, 1}, 20502172},  // "14294967295": unsigned order, not text order
      {{kAbc, kAbc}, 1260595160},    // repeats stay
  };
  for (const Case& c : cases) EXPECT_EQ(folder_fingerprint(c.numbers), c.want) << ::testing::PrintToString(c.numbers);
}

// googletest builds a new fixture object for each test, so trees don't leak from one test into
// another. The helpers are public because the setup functions in the failure table reach them
// through a plain AddonTree reference, which protected access would not allow.
class AddonTree : public ::testing::Test {
 public:
  fs::path addons() const { return dir_ / "AddOns"; }
  fs::path folder(std::string_view name = "MyAddon") const { return addons() / name; }
  void put(std::string_view relative, std::string_view bytes) { write_file(addons() / relative, bytes); }
  // Sets a file's size without writing its bytes, which then read as zeros. That keeps files of 64
  // MiB cheap to make. A failed ASSERT leaves just this helper; the calling test goes on.
  void sparse(std::string_view relative, std::uint64_t size) {
    const fs::path p = addons() / relative;
    fs::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
  std::vector<std::string> keys(std::string_view name = "MyAddon") const {
    auto files = list_fingerprint_files(folder(name), name);
    // The marker separates "no list at all" from an empty list, which is a valid result for a
    // folder without counted files.
    if (!files) return {"<none>"};
    std::vector<std::string> out;
    for (const FingerprintFile& f : *files) {
      // rfind from position 0 is a prefix test: the path handed back must lie below the real
      // folder, while the key is lower-cased. EXPECT is needed here, since ASSERT can't be used in
      // a function that returns a value.
      EXPECT_EQ(f.path.parent_path().native().rfind(folder(name).native(), 0), 0u) << f.path;
      out.push_back(f.key);
    }
    return out;
  }

  // A folder with each way of being counted or not.
  void make_sample() {
    // The lines after embeds.xml must add nothing: one names no file, one leaves the folder by two
    // dots, and two lead through symbolic links. The LibStub line differs in case from the folders
    // on disk and must still match.
    put("MyAddon/MyAddon.toc",
        "## Title: x\r\nLibs\\LibStub\\LibStub.lua\r\ncore.lua # main file\r\nembeds.xml\r\nmissing.lua\r\n"
        "..\\Shared\\x.lua\r\nlinked/l.lua\r\nlink.lua\r\n");
    put("MyAddon/libs/libstub/LibStub.lua", "LibStub = {}\n");
    put("MyAddon/Core.lua", "print(1)\n");
    put("MyAddon/embeds.xml",
        "<Ui>\n<Script file='sub/a.lua'/>\n<Include file=\"./sub/b.xml\" />\n"
        "<!-- <Script file='hidden.lua'/> -->\n</Ui>\n");
    put("MyAddon/sub/a.lua", "a()");
    // The reference is taken from the folder of the XML file that holds it, so c.lua here means
    // sub/c.lua and not a file in the add-on's root.
    put("MyAddon/sub/b.xml", "<Ui><Script file='c.lua'/></Ui>");
    put("MyAddon/sub/c.lua", "c()");
    put("MyAddon/hidden.lua", "hidden");
    put("MyAddon/unlisted.lua", "x");
    put("MyAddon/Bindings.xml", "<Bindings/>");
    put("MyAddon/MyAddon_Vanilla.toc", "extra.lua\n");
    put("MyAddon/extra.lua", "e");
    // The name goes on after "MyAddon" without "-" or "_", so this is no variant of the add-on's
    // TOC, and nope.lua must stay out with it.
    put("MyAddon/MyAddonExtra.toc", "nope.lua\n");
    put("MyAddon/nope.lua", "n");
    put("Shared/x.lua", "outside");
    put("Elsewhere/l.lua", "linked");
    // The links come last because their parent folder must exist by then; the puts above have made
    // it.
    fs::create_directory_symlink(addons() / "Elsewhere", folder() / "linked");
    fs::create_symlink(addons() / "Elsewhere/l.lua", folder() / "link.lua");
  }

 protected:
  TempDir dir_;
};

TEST_F(AddonTree, CountsTocFilesBindingsAndWhatTheyReference) {
  make_sample();
  // Keys are in byte order, where "." comes before "_": myaddon.toc stands ahead of
  // myaddon_vanilla.toc.
  const std::vector<std::string> want = {
      "myaddon/bindings.xml",
      "myaddon/core.lua",
      "myaddon/embeds.xml",
      "myaddon/extra.lua",
      "myaddon/libs/libstub/libstub.lua",
      "myaddon/myaddon.toc",
      "myaddon/myaddon_vanilla.toc",
      "myaddon/sub/a.lua",
      "myaddon/sub/b.xml",
      "myaddon/sub/c.lua",
  };
  EXPECT_EQ(keys(), want);
  // The value of a separate implementation over the same ten files.
  EXPECT_EQ(addon_folder_fingerprint(folder(), "MyAddon"), 3777180254u);
}

TEST_F(AddonTree, KeysBeginWithTheCallersNameLowerCased) {
  // The TOC line and the file below differ in the case of each letter, accented ones included.
  // They meet because both become the same lower-case key, which an ASCII-only mapping would miss.
  put("Caf\xC3\x89/Caf\xC3\x89.toc", "\xC3\x89t\xC3\xA9.lua\n");
  put("Caf\xC3\x89/\xC3\xA9T\xC3\x89.LUA", "x");
  const std::vector<std::string> want = {"caf\xC3\xA9/caf\xC3\xA9.toc", "caf\xC3\xA9/\xC3\xA9t\xC3\xA9.lua"};
  EXPECT_EQ(keys("Caf\xC3\x89"), want);
}

TEST_F(AddonTree, TocVariantsCountAndOtherTocNamesDoNot) {
  put("MyAddon/MyAddon-Classic.toc", "a.lua\n");
  put("MyAddon/myaddon_Vanilla.TOC", "b.lua\n");
  put("MyAddon/MyAddonExtra.toc", "c.lua\n");
  put("MyAddon/Other.toc", "d.lua\n");
  put("MyAddon/sub/MyAddon.toc", "e.lua\n");  // not directly in the folder
  // Each listed Lua file exists, so a key absent from the result means its TOC was not read, not
  // that the file was missing.
  for (const char* lua : {"a.lua", "b.lua", "c.lua", "d.lua", "sub/e.lua"}) put(std::string("MyAddon/") + lua, lua);
  const std::vector<std::string> want = {"myaddon/a.lua", "myaddon/b.lua", "myaddon/myaddon-classic.toc",
                                         "myaddon/myaddon_vanilla.toc"};
  EXPECT_EQ(keys(), want);
}

TEST_F(AddonTree, RootBindingsCountsWithoutBeingReadUnlessReferenced) {
  put("MyAddon/BINDINGS.XML", "<Script file='b.lua'/>");
  put("MyAddon/b.lua", "b");
  put("MyAddon/sub/bindings.xml", "<x/>");  // only the root one counts
  // b.lua is on disk and named in the bindings file, so its absence shows that the file was
  // counted without being followed.
  EXPECT_EQ(keys(), (std::vector<std::string>{"myaddon/bindings.xml"}));

  // Once the TOC names the same file, it is read like other XML and brings in b.lua, yet its key
  // still appears once.
  put("MyAddon/MyAddon.toc", "Bindings.xml\n");
  EXPECT_EQ(keys(), (std::vector<std::string>{"myaddon/b.lua", "myaddon/bindings.xml", "myaddon/myaddon.toc"}));
}

TEST_F(AddonTree, EachReferenceIsFollowedOnce) {
  put("MyAddon/MyAddon.toc", "a.xml\nA.XML\n");
  // The line break matters: on one line the first value would run on to the last closing quote and
  // swallow the second element.
  put("MyAddon/a.xml", "<Include file='b.xml'/>\n<Include file='a.xml'/>");
  put("MyAddon/b.xml", "<Include file='a.xml'/><!-- a cycle -->");
  EXPECT_EQ(keys(), (std::vector<std::string>{"myaddon/a.xml", "myaddon/b.xml", "myaddon/myaddon.toc"}));
}

TEST_F(AddonTree, AReferenceIsReadByTheKindOfFileItNames) {
  // A folder named like a code file is no file; a TOC file reached from XML is read as
  // a TOC file, and XML reached from XML as XML.
  put("MyAddon/MyAddon.toc", "folder.lua\nmain.xml\n");
  put("MyAddon/folder.lua/inner.lua", "i");
  put("MyAddon/main.xml", "<Include file='Extra.toc'/>\n<Include file='more.xml'/>");
  // The second line ends in "/>" and not in ".lua", so read as a TOC it lists nothing. Read as XML
  // it would bring in not-from-toc.lua; more.xml holds the opposite trap.
  put("MyAddon/Extra.toc", "from-toc.lua\n<Script file='not-from-toc.lua'/>\n");
  put("MyAddon/more.xml", "<Script file='from-xml.lua'/>\nnot-from-xml.lua\n");
  for (const char* lua : {"from-toc.lua", "not-from-toc.lua", "from-xml.lua", "not-from-xml.lua"}) {
    put(std::string("MyAddon/") + lua, lua);
  }
  const std::vector<std::string> want = {"myaddon/extra.toc", "myaddon/from-toc.lua", "myaddon/from-xml.lua",
                                         "myaddon/main.xml",  "myaddon/more.xml",     "myaddon/myaddon.toc"};
  EXPECT_EQ(keys(), want);
}

TEST_F(AddonTree, AFolderWithoutCountedFilesHasTheEmptyFingerprint) {
  put("MyAddon/readme.txt", "hello");
  put("MyAddon/code.lua", "x");
  // An empty list, not a missing one: the walk succeeded and found nothing to count, so the folder
  // still gets a number.
  EXPECT_EQ(keys(), std::vector<std::string>{});
  EXPECT_EQ(addon_folder_fingerprint(folder(), "MyAddon"), kEmpty);
}

TEST_F(AddonTree, SameKeyTwiceKeepsTheLaterListedFile) {
  put("MyAddon/MyAddon.toc", "a.lua\n");
  // Needs a file system that tells case apart; otherwise both puts would write one file. Both
  // names share the key myaddon/a.lua, which sorts ahead of the TOC's key, hence index 0 below.
  put("MyAddon/A.lua", "upper");
  put("MyAddon/a.lua", "lower");
  auto files = list_fingerprint_files(folder(), "MyAddon");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].path, folder() / "a.lua");
}

// The failures that leave a folder without a fingerprint, and what does not.
TEST_F(AddonTree, UnreadableOrOversizedInputGivesNoFingerprint) {
  struct Case {
    const char* what;
    void (*setup)(AddonTree&);
    // The two results differ where the bad file is Lua: listing reads TOC and XML files to follow
    // them, but Lua content is needed only for the hash.
    bool listed;       // list_fingerprint_files gives a list
    bool fingerprint;  // addon_folder_fingerprint gives a number
  };
  const Case cases[] = {
      {"referenced XML is a FIFO",
       [](AddonTree& t) {
         t.put("MyAddon/MyAddon.toc", "a.xml\n");
         // A blocking open of a FIFO for reading waits until a writer comes, so code that opened
         // it that way would hang this test instead of failing it.
         ASSERT_EQ(::mkfifo((t.folder() / "a.xml").c_str(), 0644), 0);
       },
       false, false},
      {"referenced Lua is a FIFO",
       [](AddonTree& t) {
         t.put("MyAddon/MyAddon.toc", "a.lua\n");
         ASSERT_EQ(::mkfifo((t.folder() / "a.lua").c_str(), 0644), 0);
       },
       true, false},
      {"unreferenced FIFO",
       [](AddonTree& t) {
         // a.lua is never created. A missing reference is skipped, so the fingerprint here covers
         // the TOC alone.
         t.put("MyAddon/MyAddon.toc", "a.lua\n");
         ASSERT_EQ(::mkfifo((t.folder() / "b.lua").c_str(), 0644), 0);
       },
       true, true},
      {"name that is not UTF-8",
       [](AddonTree& t) {
         t.put("MyAddon/MyAddon.toc", "a.lua\n");
         // Nothing refers to this file and its type is never counted, yet one undecodable name in
         // the tree is enough to refuse the whole listing.
         t.put("MyAddon/deep/bad\xFF.txt", "x");
       },
       false, false},
      {"counted file of 64 MiB and one byte",
       [](AddonTree& t) {
         t.put("MyAddon/MyAddon.toc", "big.lua\n");
         t.sparse("MyAddon/big.lua", kFingerprintFileCap + 1);
       },
       true, false},
      {"unreferenced file of 64 MiB and one byte",
       [](AddonTree& t) {
         t.put("MyAddon/MyAddon.toc", "a.lua\n");
         t.sparse("MyAddon/big.lua", kFingerprintFileCap + 1);
       },
       true, true},
      {"counted file of exactly 64 MiB",
       [](AddonTree& t) {
         t.put("MyAddon/MyAddon.toc", "big.lua\n");
         t.sparse("MyAddon/big.lua", kFingerprintFileCap);
       },
       true, true},
      {"TOC file over 64 MiB", [](AddonTree& t) { t.sparse("MyAddon/MyAddon.toc", kFingerprintFileCap + 1); }, false,
       false},
      {"folder is a link",
       [](AddonTree& t) {
         t.put("Real/MyAddon.toc", "");
         fs::create_directory_symlink(t.addons() / "Real", t.folder());
       },
       false, false},
      {"folder is missing", [](AddonTree&) {}, false, false},
      {"folder is a file", [](AddonTree& t) { t.put("MyAddon", "x"); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Each case starts from an empty AddOns folder, so the FIFOs, links and large files of the
    // case before can't affect it.
    fs::remove_all(addons(), ec);
    fs::create_directories(addons());
    c.setup(*this);
    EXPECT_EQ(list_fingerprint_files(folder(), "MyAddon").has_value(), c.listed);
    EXPECT_EQ(addon_folder_fingerprint(folder(), "MyAddon").has_value(), c.fingerprint);
  }
}

TEST_F(AddonTree, ThePassTotalAllowsExactlyTheCap) {
  // Files of the full size each, the last one short by the TOC's size.
  const std::uint64_t files = kFingerprintPassCap / kFingerprintFileCap;
  // The sums below hold only if the pass cap is a whole multiple of the file cap.
  ASSERT_EQ(files * kFingerprintFileCap, kFingerprintPassCap);
  std::string toc;
  for (std::uint64_t i = 0; i < files; ++i) toc.append("f").append(std::to_string(100 + i)).append(".lua\n");
  put("MyAddon/MyAddon.toc", toc);
  for (std::uint64_t i = 0; i + 1 < files; ++i)
    sparse("MyAddon/f" + std::to_string(100 + i) + ".lua", kFingerprintFileCap);
  const std::string last = "MyAddon/f" + std::to_string(100 + files - 1) + ".lua";
  // The TOC counts toward the total too. Full files, this shortened one and the TOC add up to
  // exactly the pass cap.
  sparse(last, kFingerprintFileCap - toc.size());
  EXPECT_TRUE(addon_folder_fingerprint(folder(), "MyAddon"));
  // One byte more is still within the limit for a single file, so just the total can cause the
  // refusal.
  sparse(last, kFingerprintFileCap - toc.size() + 1);
  EXPECT_FALSE(addon_folder_fingerprint(folder(), "MyAddon"));
}

// A widely installed add-on of 583 files holds 261 MiB of counted files; here 600 files
// of 512 KiB, listed by the TOC and by an XML file as add-ons list their libraries.
TEST_F(AddonTree, AFolderOf300MiBIsFingerprinted) {
  constexpr int kFiles = 600;
  constexpr std::uint64_t kSize = 512 * 1024;
  std::string toc = "## Interface: 11507\r\n## Title: Big\r\nembeds.xml\r\n";
  std::string xml = "<Ui xmlns=\"http://www.blizzard.com/wow/ui/\">\r\n";
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "Module" + std::to_string(i) + ".lua";
    // Even modules are listed by the TOC and odd ones by the XML file, 300 each, so losing either
    // route changes the result.
    if (i % 2 == 0) {
      toc += "Modules\\" + name + "\r\n";
    } else {
      xml += "  <Script file=\"Modules\\" + name + "\"/>\r\n";
    }
    sparse("MyAddon/Modules/" + name, kSize);
  }
  xml += "</Ui>\r\n";
  put("MyAddon/MyAddon.toc", toc);
  put("MyAddon/embeds.xml", xml);
  ASSERT_GT(kFiles * kSize, 300ull * 1024 * 1024 - 1);

  // Sparse files read as NUL bytes, which the filter keeps, so one hash computed in memory stands
  // for all 600 modules. The repeats must stay in the list, and its order is free because the
  // folder hash sorts.
  std::vector<std::uint32_t> want(kFiles, file_fingerprint(std::string(kSize, '\0')));
  want.push_back(file_fingerprint(toc));
  want.push_back(file_fingerprint(xml));
  EXPECT_EQ(addon_folder_fingerprint(folder(), "MyAddon"), folder_fingerprint(want));
}

TEST_F(AddonTree, TheWalkStopsAbove20000Files) {
  put("MyAddon/MyAddon.toc", "a.lua\n");
  // Every file of the tree counts, referenced or not, in any sub-folder.
  for (std::size_t i = 1; i < kFingerprintTreeFiles; ++i) {
    const fs::path p = folder() / std::string("f").append(std::to_string(i / 1000)) / std::to_string(i);
    // Files are grouped by thousands, and a group's folder is made at its first file. The first
    // group has no file 0, so file 1 makes that folder.
    if (i % 1000 == 0 || i == 1) fs::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  EXPECT_EQ(addon_folder_fingerprint(folder(), "MyAddon"),
            folder_fingerprint(std::vector<std::uint32_t>{file_fingerprint("a.lua\n")}));
  // An empty file that nothing refers to still takes the tree over the limit, and both functions
  // then give no result.
  put("MyAddon/one-more.txt", "");
  EXPECT_FALSE(addon_folder_fingerprint(folder(), "MyAddon"));
  EXPECT_FALSE(list_fingerprint_files(folder(), "MyAddon"));
}

TEST_F(AddonTree, ManyFoldersGiveTheSameResultsWithAnyNumberOfWorkers) {
  make_sample();
  put("Plain/Plain.toc", "p.lua\n");
  put("Plain/p.lua", "p");
  put("Broken/Broken.toc", "x.lua\n");
  ASSERT_EQ(::mkfifo((addons() / "Broken/x.lua").c_str(), 0644), 0);
  // The names are unsorted, one is repeated and two have no fingerprint. Results must keep the
  // place of their name however the workers share the folders.
  const std::vector<std::string> names = {"Plain", "MyAddon", "Missing", "Broken", "Plain"};
  std::vector<std::optional<std::uint32_t>> want;
  for (const std::string& name : names) want.push_back(addon_folder_fingerprint(addons() / name, name));
  // Fixed checks on the reference list itself; without them the comparison below could pass with
  // each entry empty.
  ASSERT_EQ(want[1], 3777180254u);
  ASSERT_FALSE(want[2]);
  ASSERT_FALSE(want[3]);
  // Zero workers is a valid request and must give the same results as one or more.
  for (unsigned workers : {0u, 1u, 2u, 8u}) {
    EXPECT_EQ(addon_folder_fingerprints(addons(), names, workers), want) << workers;
  }
  EXPECT_TRUE(addon_folder_fingerprints(addons(), std::vector<std::string>{}, 4).empty());
}

TEST_F(AddonTree, ReadFingerprintFileAddsTheSizeToTheTotalFirst) {
  put("f.lua", "12345");
  std::uint64_t total = 0;
  EXPECT_EQ(read_fingerprint_file(addons() / "f.lua", total), "12345");
  EXPECT_EQ(total, 5u);
  total = kFingerprintPassCap - 5;
  EXPECT_EQ(read_fingerprint_file(addons() / "f.lua", total), "12345");  // exactly the cap
  // The total already stands at the cap, so five more bytes are refused although the file itself
  // is readable.
  EXPECT_FALSE(read_fingerprint_file(addons() / "f.lua", total));
  fs::create_symlink(addons() / "f.lua", addons() / "l.lua");
  // With the total back at zero, the refusals below come from what the path is: a link, a folder,
  // or nothing.
  total = 0;
  EXPECT_FALSE(read_fingerprint_file(addons() / "l.lua", total));
  EXPECT_FALSE(read_fingerprint_file(addons(), total));
  EXPECT_FALSE(read_fingerprint_file(addons() / "none.lua", total));
}

}  // namespace
}  // namespace brenmar
