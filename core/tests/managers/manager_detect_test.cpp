/*
 * Tests how add-on managers are found in a list of installed programs. An entry counts if its
 * display name fits, its publisher fits where one is required, its icon text yields an absolute
 * path to an exe, and that path maps to a local file. The name and icon rules are first tested
 * alone, then the whole search runs with a mapping function passed in, and last through
 * FakePrograms. An entry that fails a step is passed over and the search goes on, so list order
 * decides between several good ones.
 */
#include "managers/manager_detect.h"
#include "doubles/fake_programs.h"

#include <gtest/gtest.h>

namespace brenmar {
namespace {

// Every drive path names a file here, except those under "X:\".
std::optional<std::filesystem::path> map_all(std::string_view windows_path) {
  if (windows_path.starts_with("X:\\")) return std::nullopt;
  // Drops the three characters of "C:\" and keeps the other backslashes, so
  // "C:\CF2\CurseForge.exe" becomes "/prefix/CF2\CurseForge.exe". The wanted paths below have this
  // mixed form for that reason.
  return std::filesystem::path("/prefix") / std::string(windows_path.substr(3));
}

TEST(DisplayNameHasPrefix, WantsTheNameThenTheEndOrASpace) {
  struct Case {
    const char* display;
    const char* program;
    bool want;
  };
  // WowUp is also the start of WowUp-CF, so a bare prefix match would mix up two managers. The
  // name must be followed by the end or a plain space; a tab or a hyphen does not do. Letter case
  // is ignored.
  const Case cases[] = {
      {"WowUp 2.11.0", "WowUp", true},
      {"WowUp-CF 2.11.0", "WowUp", false},
      {"WowUp-CF 2.11.0", "WowUp-CF", true},
      {"Wago App", "Wago App", true},
      {"wago app 2.4", "Wago App", true},
      {"Wago", "Wago App", false},
      {"CurseForgeX", "CurseForge", false},
      {"  CurseForge Windows", "CurseForge", true},
      {"CurseForge\xC2\xA0", "CurseForge", true},  // trimmed first
      {"CurseForge\tWindows", "CurseForge", false},
      {"", "WowUp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(display_name_has_prefix(c.display, c.program), c.want) << c.display;
}

TEST(ProgramPathFromIcon, TakesAnAbsoluteExe) {
  struct Case {
    const char* icon;
    std::optional<std::string> want;
  };
  // A comma and number at the end are cut off only if the number fits a signed 32-bit integer:
  // 2147483647 goes, 2147483648 stays and spoils the ".exe" ending. A comma inside a folder name
  // survives, because "b\tool.exe" is no number. After spaces and quotes are stripped, the rest
  // must start with a drive letter, colon and backslash and end in ".exe" in either case.
  const Case cases[] = {
      {"C:\\Program Files\\WowUp\\WowUp.exe,0", "C:\\Program Files\\WowUp\\WowUp.exe"},
      {"\"C:\\Program Files\\WowUp\\WowUp.exe\",-101", "C:\\Program Files\\WowUp\\WowUp.exe"},
      {"  \"\"C:\\A\\b.EXE\"\"  ", "C:\\A\\b.EXE"},
      {"C:\\A\\b.exe, +7 ", "C:\\A\\b.exe"},
      {"C:\\A\\b.exe,2147483647", "C:\\A\\b.exe"},
      {"C:\\A\\b.exe,-2147483648", "C:\\A\\b.exe"},
      {"C:\\A\\b.exe,2147483648", std::nullopt},  // index too large: kept, so no ".exe" end
      {"C:\\Apps\\tool.exe,abc", std::nullopt},
      {"C:\\Apps\\tool.exe,", std::nullopt},
      {"C:\\Apps\\tool.exe,+-1", std::nullopt},
      {"C:\\Apps\\a,b\\tool.exe", "C:\\Apps\\a,b\\tool.exe"},
      {"C:\\Apps\\tool.ico", std::nullopt},
      {"C:\\Apps\\tool.ico,0", std::nullopt},
      {"Apps\\tool.exe", std::nullopt},
      {"C:Apps\\tool.exe", std::nullopt},
      {"C:/Apps/tool.exe", std::nullopt},
      {"\\\\server\\share\\tool.exe", std::nullopt},
      {"1:\\tool.exe", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(program_path_from_icon(c.icon), c.want) << c.icon;
}

TEST(DetectManager, TakesTheFirstQualifyingEntry) {
  // For CurseForge the first four entries fail on the publisher and the fifth is taken. For WowUp
  // an .ico file, a relative path and a path with no local file are passed over, then the quoted
  // path wins. The 2.12.0 entry would also qualify but comes later, so a higher version gains
  // nothing.
  const std::vector<InstalledProgram> programs = {
      {"CurseForge", "Overwolf Ltd", "C:\\CF\\CurseForge.exe"},
      {"CurseForge", "", "C:\\CF\\CurseForge.exe"},
      {"CurseForge", " Overwolf", "C:\\CF\\CurseForge.exe"},  // the publisher is not trimmed
      {"CurseForge", "OverwolfX", "C:\\CF\\CurseForge.exe"},
      {"  CurseForge Windows", "Overwolf", "C:\\CF2\\CurseForge.exe,0"},
      {"WowUp 2.10", "", "C:\\WowUp\\icon.ico"},
      {"WowUp 2.10", "", "WowUp.exe"},
      {"WowUp 2.11.0", "", "X:\\WowUp\\WowUp.exe"},  // no such file here
      {"WowUp 2.11.0", "", "\"C:\\Program Files\\WowUp\\WowUp.exe\",-101"},
      {"WowUp 2.12.0", "", "C:\\Other\\WowUp.exe"},
      {"WowUp-CF 2.11.0", "", "C:\\WowUpCF\\WowUp-CF.exe"},
  };
  struct Case {
    ManagerKind kind;
    std::optional<DetectedManager> want;
  };
  const Case cases[] = {
      {ManagerKind::CurseForge,
       DetectedManager{ManagerKind::CurseForge, "C:\\CF2\\CurseForge.exe", "/prefix/CF2\\CurseForge.exe"}},
      {ManagerKind::WowUp, DetectedManager{ManagerKind::WowUp, "C:\\Program Files\\WowUp\\WowUp.exe",
                                           "/prefix/Program Files\\WowUp\\WowUp.exe"}},
      {ManagerKind::WowUpCf,
       DetectedManager{ManagerKind::WowUpCf, "C:\\WowUpCF\\WowUp-CF.exe", "/prefix/WowUpCF\\WowUp-CF.exe"}},
      {ManagerKind::Wago, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_manager(programs, c.kind, map_all), c.want) << manager_key(c.kind);
  }

  // A kind without a qualifying entry, here Wago, is left out of the list rather than reported as
  // empty.
  std::vector<ManagerKind> kinds;
  for (const auto& m : detect_managers(programs, map_all)) kinds.push_back(m.kind);
  EXPECT_EQ(kinds, (std::vector<ManagerKind>{ManagerKind::CurseForge, ManagerKind::WowUp, ManagerKind::WowUpCf}));
}

TEST(DetectManager, FindsEveryManagerInTableOrderThroughThePlatform) {
  FakePrograms programs;
  // The order differs from the one expected below, and Wago App appears twice, so the result can
  // follow neither the install order nor the number of entries. "OVERWOLF" shows that the
  // publisher is compared without regard to case.
  programs.installed = {
      {"WowUp-CF 2.11.0", "", "C:\\WowUpCF\\WowUp-CF.exe"}, {"Wago App", "Wago", "C:\\Wago\\Wago App.exe,0"},
      {"CurseForge", "OVERWOLF", "C:\\CF\\CurseForge.exe"}, {"WowUp 2.11.0", "", "C:\\WowUp\\WowUp.exe"},
      {"Wago App", "Wago", "C:\\Wago2\\Wago App.exe"},      {"Other App", "", "C:\\Other\\Other.exe"},
  };
  // The second Wago App path has no local file here. It does not matter, as the first Wago entry
  // already qualifies once its ",0" is removed.
  programs.local_paths = {{"C:\\WowUpCF\\WowUp-CF.exe", "/w/cf.exe"},
                          {"C:\\Wago\\Wago App.exe", "/w/wago.exe"},
                          {"C:\\CF\\CurseForge.exe", "/w/curseforge.exe"},
                          {"C:\\WowUp\\WowUp.exe", "/w/wowup.exe"}};
  const std::vector<DetectedManager> want = {
      {ManagerKind::CurseForge, "C:\\CF\\CurseForge.exe", "/w/curseforge.exe"},
      {ManagerKind::Wago, "C:\\Wago\\Wago App.exe", "/w/wago.exe"},
      {ManagerKind::WowUp, "C:\\WowUp\\WowUp.exe", "/w/wowup.exe"},
      {ManagerKind::WowUpCf, "C:\\WowUpCF\\WowUp-CF.exe", "/w/cf.exe"},
  };
  // With one argument, both the program list and the path mapping come from the platform object.
  EXPECT_EQ(detect_managers(programs), want);
  programs.installed.clear();
  EXPECT_TRUE(detect_managers(programs).empty());
}

}  // namespace
}  // namespace brenmar
