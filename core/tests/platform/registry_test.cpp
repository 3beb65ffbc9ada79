/*
 * Checks the reader of Wine's registry text files, from single value forms up to whole prefixes.
 * The hive functions take a complete text, while HiveSections is built with the keys to keep, fed
 * the text in pieces, finished, and then asked for values. WineRegistry and WineRegistrySnapshot
 * do the same reading from a prefix folder, where system.reg stands for the machine root and
 * user.reg for the user root. The last test holds the in-memory registry to the same rules, since
 * other tests rely on it in place of files.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "doubles/memory_registry.h"
#include "platform/registry_hive.h"
#include "platform/wine_registry.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;

// A small system.reg as Wine writes it (escapes doubled for C++).
constexpr std::string_view kHive =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] 1700000000\n"
    "#time=1da1b2c3d4e5f60\n"
    "\"InstallPath\"=\"C:\\\\Program Files (x86)\\\\World of Warcraft\\\\_retail_\\\\\"\n"
    "\"Quoted\"=\"say \\\"hi\\\"\"\n"
    "\"Expand\"=str(2):\"%ProgramFiles%\\\\Game\"\n"
    "\"Multi\"=str(7):\"one\\0two\\0\"\n"
    "\"HexExpand\"=hex(2):43,00,3a,00,5c,00,\\\n"
    "  78,00,00,00\n"
    "\"HexMulti\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
    "\"OddHex\"=hex(1):41,00,42\n"
    "\"Escapes\"=\"\\x00e9t\\x00e9 \\x4f60 \\xd83d\\xde00 \\xd800x \\101\\t|\"\n"
    "\"RawUtf8\"=\"caf\xc3\xa9\"\n"
    "\"TrailingNul\"=\"abc\\0\\0\"\n"
    "\"Number\"=dword:00000001\n"
    "\"Binary\"=hex:01,02\n"
    "\"Broken\"=\"no end\n"
    "\"Twice\"=\"first\"\n"
    "\"twice\"=\"second\"\n"
    "@=\"default\"\n"
    "\r\n"
    "[Software\\\\Other]\r\n"
    "\"Crlf\"=\"kept\"\r\n"
    "[Software\\\\Other]\n"
    "\"Later\"=\"section given again\"\n";

TEST(RegistryHive, ReadsStringValuesOfEveryForm) {
  // The letter case differs from the section line in the hive, so every lookup in this test also
  // depends on key names being compared without regard to case.
  constexpr std::string_view kKey = "SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft";
  struct Case {
    std::string_view value;
    std::optional<std::string> want;
  };
  // Hex data is UTF-16LE: 43,00,3a,00,5c,00,78,00,00,00 gives "C:\x" once the closing NUL is
  // dropped. In a multi-string the NULs between parts become line feeds, so a, NUL, b, NUL, NUL
  // reads as "a\nb". What cannot be decoded turns into U+FFFD (EF BF BD): the lone last byte in
  // 41,00,42 and the unpaired surrogate \xd800. The empty name asks for the "@" value, a later
  // "twice" replaces "Twice", and number or binary values are no strings and give nothing.
  const Case cases[] = {
      {"InstallPath", "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\"},
      {"installpath", "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\"},
      {"Quoted", "say \"hi\""},
      {"Expand", "%ProgramFiles%\\Game"},
      {"Multi", "one\ntwo"},
      {"HexExpand", "C:\\x"},
      {"HexMulti", "a\nb"},
      {"OddHex", "A\xEF\xBF\xBD"},
      {"Escapes", "\xC3\xA9t\xC3\xA9 \xE4\xBD\xA0 \xF0\x9F\x98\x80 \xEF\xBF\xBDx A\t|"},
      {"RawUtf8", "caf\xC3\xA9"},
      {"TrailingNul", "abc"},
      {"Twice", "second"},
      {"", "default"},
      {"Number", std::nullopt},
      {"Binary", std::nullopt},
      {"Broken", std::nullopt},
      {"Missing", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hive_read_string(kHive, kKey, c.value), c.want) << c.value;

  // The hive gives this key in two sections, the first with CR LF line ends. Both values are
  // found, so a repeated section adds to the key and does not replace it.
  EXPECT_EQ(hive_read_string(kHive, "Software\\Other", "Crlf"), "kept");
  EXPECT_EQ(hive_read_string(kHive, "Software\\Other", "Later"), "section given again");
  // A key that exists only as the parent of a section has no values of its own, and those of the
  // section below must not show through.
  EXPECT_EQ(hive_read_string(kHive, "Software\\Wow6432Node", "InstallPath"), std::nullopt);
  // "World" is the beginning of a longer key name. Matching must end at a whole name, not at a
  // shared run of characters.
  EXPECT_EQ(hive_read_string(kHive, "Software\\Wow6432Node\\Blizzard Entertainment\\World", "InstallPath"),
            std::nullopt);
}

// Key names as the file writes them: plain ASCII with doubled backslashes, and names
// with escapes or other bytes, which must read as the same key.
TEST(RegistryHive, SectionNamesReadWhateverTheirEscapes) {
  struct Case {
    const char* name;
    std::string_view section;  // between "[" and "]" as the file holds it
    std::string_view key;      // the key it names
  };
  // Escapes are decoded before names are compared: \x0061 and \141 are both "a", and \x005c is a
  // backslash that separates keys like a written one. Whether a bracket closes the section depends
  // on the escape before it. In "A\]B" the backslash takes the bracket into the name, while in
  // "AB\\" the two backslashes form one escape and the bracket after them closes the line.
  const Case cases[] = {
      {"plain", "Software\\\\Game", "Software\\Game"},
      {"other letter case", "SOFTWARE\\\\game", "software\\Game"},
      {"an escaped letter", "Software\\\\G\\x0061me", "Software\\Game"},
      {"an octal escape", "Software\\\\G\\141me", "Software\\Game"},
      {"UTF-8 as it stands", "Software\\\\Caf\xc3\xa9", "Software\\Caf\xc3\xa9"},
      {"UTF-16 escape", "Software\\\\Caf\\x00e9", "Software\\Caf\xc3\xa9"},
      {"an escaped bracket", "Software\\\\A\\]B", "Software\\A]B"},
      {"a backslash before the bracket", "Software\\\\AB\\\\", "Software\\AB\\"},
      {"an escape first", "\\x0053oftware\\\\Game", "Software\\Game"},
      {"an escaped separator", "Software\\x005cGame", "Software\\Game"},
  };
  for (const Case& c : cases) {
    // The header line is needed in each small hive, since a text without it is refused as a whole
    // and every case would then fail for the wrong reason.
    const std::string hive = "WINE REGISTRY Version 2\n[" + std::string(c.section) + "] 1\n\"V\"=\"x\"\n";
    EXPECT_EQ(hive_read_string(hive, c.key, "V"), "x") << c.name;
  }
  // Sub-keys are found through escaped names of their parents too.
  const std::string escaped =
      "WINE REGISTRY Version 2\n[So\\x0066tware\\\\Uninstall\\\\WowUp] 1\n\"DisplayName\"=\"WowUp\"\n"
      "[Software\\\\Uninstall\\\\Other] 1\n[Software\\\\Uninstal\\\\Near] 1\n";
  // The parent is spelled with \x0066 for "f" in the first section and plainly in the second, and
  // both must count as the same parent. "Uninstal" is one letter short, so Near stays out of the
  // list.
  const std::array<std::string_view, 1> names{"DisplayName"};
  EXPECT_EQ(hive_read_subkeys(escaped, "Software\\Uninstall", names, 10),
            (std::vector<RegistrySubkey>{{"WowUp", {"WowUp"}}, {"Other", {std::nullopt}}}));
  // A lone backslash at the end runs into the bracket: the line is no section.
  EXPECT_EQ(hive_read_string("WINE REGISTRY Version 2\n[Software\\\\Game\\] 1\n\"V\"=\"x\"\n", "Software\\Game", "V"),
            std::nullopt);
}

// One pass keeps the sections of several keys at once, which share their first names
// and part right after them: a section of any of them is read whatever the letter case
// or escapes of its name, wherever they stand, between sections of other keys.
TEST(RegistryHive, SeveralKeysInOnePassReadWhateverTheirNamesEscapes) {
  // All three keys begin with "SOFTWARE\", and the last two also share "WOW6432Node\". A scan that
  // settled on one key too early would lose the sections of another.
  const std::array<std::string_view, 3> keys{"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                             "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                             "SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft"};
  struct Case {
    const char* name;
    std::string_view section;  // between "[" and "]" as the file holds it
    std::string_view key;      // the key it names
  };
  // The escapes sit at the places where telling the keys apart is hardest: \x0053 is the very
  // first letter, \x0057 is the "W" right where the keys part, \151 is the "i" just after, and
  // \x0073 falls in the last shared name.
  const Case cases[] = {
      {"plain", "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\App",
       "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App"},
      {"other letter case", "SOFTWARE\\\\MICROSOFT\\\\WINDOWS\\\\CURRENTVERSION\\\\UNINSTALL\\\\App",
       "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App"},
      {"the 32-bit view", "Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\App",
       "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App"},
      {"the game's key", "Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft",
       "Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft"},
      {"an escape first", "\\x0053oftware\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\App",
       "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App"},
      {"an escaped separator in the shared names",
       "Software\\x005cMicrosoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\App",
       "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App"},
      {"an escape where the keys part", "Software\\\\\\x0057ow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft",
       "Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft"},
      {"an escape just after", "Software\\\\M\\151crosoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\App",
       "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App"},
      {"an escape further on", "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Unin\\x0073tall\\\\App",
       "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App"},
  };
  // This foreign section stands before and after the wanted one with a value of the same name. As
  // later values win, any leak from the second copy would turn the expected "x" into "no".
  const std::string other = "[Software\\\\Classes\\\\Other] 1\n\"V\"=\"no\"\n\n";
  for (const Case& c : cases) {
    const std::string text =
        "WINE REGISTRY Version 2\n" + other + "[" + std::string(c.section) + "] 1\n\"V\"=\"x\"\n" + other;
    // The order matters: all text is fed first, finish() marks its end, and only then are values
    // read. Most cases ask for a key below one of the kept keys, so keeping a key must include the
    // sections under it.
    HiveSections sections(keys);
    sections.feed(text);
    sections.finish();
    EXPECT_EQ(sections.read_string(c.key, "V"), "x") << c.name;
  }
}

TEST(RegistryHive, RefusesWhatIsNotARegistryFile) {
  // The body starts at the line feed after the header, so each text below has the same sections
  // under a different first line. The value asked for is one that the right header makes readable.
  const std::string body = std::string(kHive.substr(kHive.find('\n')));
  // The header has to match from the very first byte: another format, another version number or a
  // single blank before it makes the whole text unreadable, as does an empty text.
  for (const std::string& text :
       {std::string(), "REGEDIT4" + body, "WINE REGISTRY Version 1" + body, " WINE REGISTRY Version 2" + body}) {
    EXPECT_EQ(hive_read_string(text, "Software\\Other", "Crlf"), std::nullopt) << text.substr(0, 30);
  }
}

TEST(RegistryHive, BrokenLinesCostOnlyThemselves) {
  const std::string text =
      "WINE REGISTRY Version 2\n"
      "[Software\\\\Broken\n"  // a section line without its end: its values are skipped
      "\"A\"=\"in broken\"\n"
      "[Software\\\\Good]\n"
      "\"B\"=str(99999999999):\"too large a type\"\n"
      "\"C\"=hex(2):4g,00\n"
      "\"D\"=hex(2):41,00,\n"
      "garbage line\n"
      "\"E\"=\"ok\"";
  // The section line has no closing bracket, so it names no key, and the value under it must not
  // be given to any key.
  EXPECT_EQ(hive_read_string(text, "Software\\Broken", "A"), std::nullopt);
  // The type 99999999999 does not fit in 32 bits, whose largest value is 4294967295. The line is
  // dropped and not read under a wrapped type number.
  EXPECT_EQ(hive_read_string(text, "Software\\Good", "B"), std::nullopt);
  // One bad digit, the "g" in 4g, costs the whole value. The comma at the end of the next value
  // does no harm: 41,00 still reads as "A".
  EXPECT_EQ(hive_read_string(text, "Software\\Good", "C"), std::nullopt);
  EXPECT_EQ(hive_read_string(text, "Software\\Good", "D"), "A");
  // The last value has no line feed after it and follows a line of garbage, so neither the end of
  // the text nor a bad line may swallow it.
  EXPECT_EQ(hive_read_string(text, "Software\\Good", "E"), "ok");
  // A text that ends inside an escape, or inside a continued line.
  EXPECT_EQ(hive_read_string("WINE REGISTRY Version 2\n[K]\n\"A\"=\"x\\", "K", "A"), std::nullopt);
  // Unlike a text cut inside an escape, which loses its value, a continuation with nothing after
  // it keeps the bytes already read: 41,00 is "A".
  EXPECT_EQ(hive_read_string("WINE REGISTRY Version 2\n[K]\n\"A\"=hex(2):41,00,\\", "K", "A"), "A");
}

constexpr std::string_view kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

TEST(RegistryHive, ListsSubKeysInFileOrderWithTheirOwnValues) {
  const std::string text =
      "WINE REGISTRY Version 2\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall] 1\n"
      "\"DisplayName\"=\"the root itself\"\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\WowUp] 1\n"
      "\"DisplayName\"=\"WowUp 2.11.0\"\n"
      "\"DisplayIcon\"=\"C:\\\\WowUp\\\\WowUp.exe,0\"\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\OnlyBelow\\\\Deeper] 1\n"
      "\"DisplayName\"=\"not the sub-key's own value\"\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\wowup\\\\Child] 1\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Empty] 1\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\UninstallX\\\\NotBelow] 1\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\CurseForge] 1\n"
      "\"Publisher\"=\"Overwolf\"\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\WOWUP] 1\n"
      "\"Publisher\"=\"added later to the first WowUp\"\n";
  // The values of each sub-key come back in the order of these names, with an empty optional where
  // one is missing, so a position always means the same name.
  const std::array<std::string_view, 3> values{"DisplayName", "Publisher", "DisplayIcon"};
  using V = std::vector<std::optional<std::string>>;
  // Sub-keys stand in the order of their first mention and keep that first spelling, so WOWUP adds
  // its publisher to WowUp and wowup\Child makes no new entry. OnlyBelow exists only through
  // Deeper, and Deeper's display name is not lifted up to it. The root's own value and the key
  // UninstallX add nothing.
  const std::vector<RegistrySubkey> want{
      {"WowUp", V{"WowUp 2.11.0", "added later to the first WowUp", "C:\\WowUp\\WowUp.exe,0"}},
      {"OnlyBelow", V{std::nullopt, std::nullopt, std::nullopt}},
      {"Empty", V{std::nullopt, std::nullopt, std::nullopt}},
      {"CurseForge", V{std::nullopt, "Overwolf", std::nullopt}},
  };
  EXPECT_EQ(hive_read_subkeys(text, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", values, 100), want);
  // The limit counts names, not lines. WowUp must still have the publisher from the last section
  // of the text, so the scan may not stop once two names are found.
  EXPECT_EQ(hive_read_subkeys(text, kUninstallKey, values, 2),
            (std::vector<RegistrySubkey>(want.begin(), want.begin() + 2)));
  EXPECT_TRUE(hive_read_subkeys(text, kUninstallKey, values, 0).empty());
  EXPECT_TRUE(hive_read_subkeys("not a registry", kUninstallKey, values, 100).empty());
}

// The scan takes the file a read buffer at a time: a line, a continued value or a
// section name cut by a buffer's end reads as if it had come whole.
TEST(RegistryHive, PiecesCutAnywhereReadAsTheWholeText) {
  struct Case {
    const char* name;
    std::string body;  // after the header line
    std::string_view key;
    std::string_view value;
    std::optional<std::string> want;
  };
  const std::string other = "[Software\\\\Other] 1\n\"A\"=\"a\"\n\n";
  // A backslash at the end of a line joins the next one and drops its leading blanks, so "Ga", a
  // line break and "   me" give "Game". A bracket inside a joined value or a quoted text therefore
  // opens no section. Blanks before a bracket are accepted only when a continuation led to them;
  // on a line of its own the same text is no section, and V stays with the key before it.
  const Case cases[] = {
      {"a plain section", other + "[Software\\\\Game] 1\n#time=1\n\"V\"=\"x\"\n", "Software\\Game", "V", "x"},
      {"the last line without its line feed", other + "[Software\\\\Game]\n\"V\"=\"x\"", "Software\\Game", "V", "x"},
      {"a value continued over lines",
       other + "[Software\\\\Game]\n\"V\"=hex(2):43,00,3a,00,\\\n  5c,00,\\\n  78,00,00,00\n", "Software\\Game", "V",
       "C:\\x"},
      {"continued lines ending CR LF", other + "[Software\\\\Game]\r\n\"V\"=hex(2):41,00,\\\r\n  42,00\r\n",
       "Software\\Game", "V", "AB"},
      {"a section name continued", other + "[Software\\\\Ga\\\n   me] 1\n\"V\"=\"x\"\n", "Software\\Game", "V", "x"},
      {"a section after lines of nothing but a continuation", other + "\\\n  \\\n  [Software\\\\Game] 1\n\"V\"=\"x\"\n",
       "Software\\Game", "V", "x"},
      {"a section given twice", "[Software\\\\Game]\n\"V\"=\"x\"\n" + other + "[Software\\\\Game]\n\"V\"=\"y\"\n",
       "Software\\Game", "V", "y"},
      {"a value line of a key below", "[Software\\\\Game\\\\Below]\n\"V\"=\"below\"\n", "Software\\Game", "V",
       std::nullopt},
      {"a section name inside a continued value",
       "[Software\\\\Other]\n\"A\"=hex:01,\\\n[Software\\\\Game]\n\"V\"=\"x\"\n", "Software\\Game", "V", std::nullopt},
      {"a section name inside a text", "[Software\\\\Other]\n\"A\"=\"[Software\\\\Game]\"\n\"V\"=\"x\"\n",
       "Software\\Game", "V", std::nullopt},
      {"a line beginning with blanks", other + "  [Software\\\\Game]\n\"V\"=\"x\"\n", "Software\\Game", "V",
       std::nullopt},
      {"the section ends at the next one", "[Software\\\\Game]\n[Software\\\\Other]\n\"V\"=\"x\"\n", "Software\\Game",
       "V", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string text = "WINE REGISTRY Version 2\n" + c.body;
    // Each call builds new sections, so nothing carried over from one way of cutting can help the
    // next. The span covers the single key of the case.
    const auto read = [&](const std::vector<std::string_view>& pieces) {
      HiveSections sections(std::span(&c.key, 1));
      for (std::string_view piece : pieces) sections.feed(piece);
      sections.finish();
      return sections.read_string(c.key, c.value);
    };
    // The uncut text is checked first, so a failure here points to the reading itself, and one
    // that appears only below points to the cutting.
    EXPECT_EQ(read({text}), c.want) << c.name;
    // The cut runs from 0 up to and including the full size, so an empty first piece and an empty
    // last piece are tried as well as cuts inside the header, an escape or a CR LF pair.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const std::string_view whole(text);
      EXPECT_EQ(read({whole.substr(0, cut), whole.substr(cut)}), c.want) << c.name << ", cut at " << cut;
    }
    // Tiny pieces put several cuts into one line, which a single cut cannot do. At size 1 every
    // byte comes alone, so whatever is left open has to be carried over many feeds.
    for (std::size_t size = 1; size <= 7; ++size) {
      std::vector<std::string_view> pieces;
      // substr stops at the end of the text, so the last piece may be shorter than the others.
      for (std::size_t at = 0; at < text.size(); at += size) pieces.push_back(std::string_view(text).substr(at, size));
      EXPECT_EQ(read(pieces), c.want) << c.name << ", pieces of " << size;
    }
  }
}

TEST(WineRegistryFiles, ReadsThePrefixFilesAndNothingElse) {
  testing::TempDir dir;
  const fs::path prefix = dir / "pfx";
  // The same key and value name stand in both files with different texts, so a mix-up of the two
  // roots shows at once.
  testing::write_file(prefix / "system.reg", "WINE REGISTRY Version 2\n[Software\\\\Key]\n\"Where\"=\"machine\"\n");
  testing::write_file(prefix / "user.reg", "WINE REGISTRY Version 2\n[Software\\\\Key]\n\"Where\"=\"user\"\n");
  WineRegistry registry(prefix);
  EXPECT_EQ(read_registry_string(registry, RegistryRoot::LocalMachine, "Software\\Key", "Where"), "machine");
  EXPECT_EQ(read_registry_string(registry, RegistryRoot::CurrentUser, "Software\\Key", "Where"), "user");
  const std::array<std::string_view, 1> values{"Where"};
  EXPECT_EQ(registry.read_subkeys(RegistryRoot::LocalMachine, "Software", values, 10).size(), 1u);

  // A registry file that is a link is not read; neither is a missing prefix or none.
  const fs::path linked = dir / "linked";
  fs::create_directories(linked);
  // The link leads to the file that was just read with success, so getting nothing here is due to
  // the link and not to its content.
  fs::create_symlink(prefix / "system.reg", linked / "system.reg");
  // All three read as an empty registry: values are missing and lists are empty, with no error for
  // the caller to handle.
  for (const WineRegistry& r : {WineRegistry(linked), WineRegistry(dir / "missing"), WineRegistry(std::nullopt)}) {
    EXPECT_EQ(r.read_string(RegistryRoot::LocalMachine, "Software\\Key", "Where"), std::nullopt);
    EXPECT_TRUE(r.read_subkeys(RegistryRoot::LocalMachine, "Software", values, 10).empty());
  }
}

// A registry of a real prefix's size, read a buffer at a time: every uninstall entry
// between the other keys is found with its values, wherever a buffer ends. A key named
// to the snapshot is read from its one pass; another key is read all the same.
TEST(WineRegistryFiles, ALargeRegistryReadsWholeWhereverItsReadsEnd) {
  testing::TempDir dir;
  const fs::path prefix = dir / "pfx";
  std::string reg = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
  constexpr int kEntries = 4000;
  for (int i = 0; i < kEntries; ++i) {
    const std::string n = std::to_string(i);
    std::string digits;  // n as UTF-16LE hex bytes
    // A digit's character code in hex is 3 followed by the digit itself, so 12 becomes
    // 31,00,32,00. With the fixed bytes before it and the closing 00,00, that entry's icon reads
    // as "C:\x12". The width changes with the number, which shifts where the following lines fall
    // in a read.
    for (char c : n) digits += "3" + std::string(1, c) + ",00,";
    reg += "[Software\\\\Classes\\\\CLSID\\\\{" + n + "-0000-0000-C000-000000000046}] 1700000000\n#time=1da1\n" +
           "@=\"C:\\\\windows\\\\system32\\\\ole32.dll\"\n\n";
    reg += "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\App" + n + "] 1700000000\n" +
           "\"DisplayName\"=\"App " + n + "\"\n" +
           // "C:\x<n>" as a continued hex(2) value
           "\"DisplayIcon\"=hex(2):43,00,3a,00,\\\n  5c,00,78,00,\\\n  " + digits + "00,00\n\n";
  }
  reg += "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] 1\n\"InstallPath\"=\"C:\\\\Game\"\n";
  // Guards the purpose of the test: with a small file, few or no reads would end in the middle of
  // an entry.
  ASSERT_GT(reg.size(), 1'000'000u);
  testing::write_file(prefix / "system.reg", reg);

  constexpr std::string_view kRoot = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  const std::array<std::string_view, 1> keys{kRoot};
  // Only the uninstall key is named here. The later read of the game's key through this same
  // object covers a key that the one pass was not told to keep.
  const WineRegistrySnapshot registry(prefix, keys);
  const std::array<std::string_view, 2> values{"DisplayName", "DisplayIcon"};
  const auto found = registry.read_subkeys(RegistryRoot::LocalMachine, kRoot, values, 10'000);
  // The limit of 10'000 lies well above the 4000 entries, so a lower count means lost sections.
  // The assertion also stops the test before the loop could index past the end.
  ASSERT_EQ(found.size(), static_cast<std::size_t>(kEntries));
  for (int i = 0; i < kEntries; ++i) {
    const std::string n = std::to_string(i);
    // Entries come in file order, so the one at index i must be App i, and a skipped or doubled
    // entry shows at its exact place.
    EXPECT_EQ(found[static_cast<std::size_t>(i)], (RegistrySubkey{"App" + n, {"App " + n, "C:\\x" + n}}));
  }
  EXPECT_EQ(registry.read_string(RegistryRoot::LocalMachine,
                                 "SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft", "InstallPath"),
            "C:\\Game");
  // The reader without a snapshot is asked for the last entry, which has nearly the whole file
  // before it.
  EXPECT_EQ(
      WineRegistry(prefix).read_string(RegistryRoot::LocalMachine, std::string(kRoot) + "\\App3999", "DisplayName"),
      "App 3999");
}

TEST(MemoryRegistryFake, BehavesLikeTheFileReader) {
  MemoryRegistry registry;
  registry.set_string(RegistryRoot::LocalMachine, "Software\\A\\One", "Name", "first");
  // Another spelling of the same key and value replaces the text but not the name: the list below
  // still says "One", as the file reader keeps the first spelling.
  registry.set_string(RegistryRoot::LocalMachine, "software\\a\\ONE", "name", "replaced");
  // Adding a key also makes its parents, so "Two" is listed without values although it was never
  // added by itself.
  registry.add_key(RegistryRoot::LocalMachine, "Software\\A\\Two\\Deeper");
  registry.set_string(RegistryRoot::CurrentUser, "Software\\A\\Three", "Name", "user");
  EXPECT_EQ(registry.read_string(RegistryRoot::LocalMachine, "SOFTWARE\\A\\One", "NAME"), "replaced");
  EXPECT_EQ(registry.read_string(RegistryRoot::CurrentUser, "Software\\A\\One", "Name"), std::nullopt);
  const std::array<std::string_view, 1> values{"Name"};
  using V = std::vector<std::optional<std::string>>;
  // Three belongs to the user root and must not appear in the machine's list, even though its
  // parent has the same name there.
  EXPECT_EQ(registry.read_subkeys(RegistryRoot::LocalMachine, "Software\\A", values, 10),
            (std::vector<RegistrySubkey>{{"One", V{"replaced"}}, {"Two", V{std::nullopt}}}));
}

}  // namespace
}  // namespace brenmar
