/*
 * Checks how installed programs are gathered from the registry, which paths count as startable,
 * and how a launch hands a program to Wine. The listing tests read either an in-memory registry or
 * a system.reg written into a temporary prefix. The launch tests put a recording script, /bin/true
 * or a file that cannot be executed in Wine's place, so what they expect does not depend on a real
 * Wine. WinePrograms gets its prefix and search path from a ProcessEnvironment built inside each
 * test.
 */
#include "platform/programs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "child_output.h"
#include "doubles/fake_programs.h"
#include "doubles/memory_registry.h"
#include "testing/expected_error.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The 32-bit view is a separate key under the same machine root, so it has to be listed as a
// source of its own.
constexpr std::string_view kUninstall32 = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

TEST(InstalledPrograms, UserThenMachineThen32BitView) {
  MemoryRegistry registry;
  // The keys go in from last to first compared with the expected list, so the result can only
  // match if the order comes from the roots and not from insertion.
  registry.set_string(RegistryRoot::LocalMachine, std::string(kUninstall32) + "\\Wago", "DisplayName", "Wago App");
  registry.set_string(RegistryRoot::LocalMachine, std::string(kUninstall) + "\\CurseForge", "DisplayName",
                      "CurseForge Windows");
  registry.set_string(RegistryRoot::LocalMachine, std::string(kUninstall) + "\\CurseForge", "Publisher", "Overwolf");
  registry.set_string(RegistryRoot::LocalMachine, std::string(kUninstall) + "\\CurseForge", "DisplayIcon",
                      "C:\\CF\\CurseForge.exe,0");
  registry.set_string(RegistryRoot::CurrentUser, std::string(kUninstall) + "\\WowUp", "DisplayName", "WowUp 2.11.0");
  // A key without any values still counts as an entry. Its missing strings come out as empty ones,
  // which is the second row of the expected list.
  registry.add_key(RegistryRoot::CurrentUser, std::string(kUninstall) + "\\Bare");
  // The same name under another root is listed again.
  registry.set_string(RegistryRoot::LocalMachine, std::string(kUninstall32) + "\\WowUp", "DisplayName", "WowUp 2.11.0");

  const std::vector<InstalledProgram> want{
      {"WowUp 2.11.0", "", ""},
      {"", "", ""},
      {"CurseForge Windows", "Overwolf", "C:\\CF\\CurseForge.exe,0"},
      {"Wago App", "", ""},
      {"WowUp 2.11.0", "", ""},
  };
  EXPECT_EQ(list_installed_programs(registry), want);
}

TEST(InstalledPrograms, AtMost4000EntriesFromOneRoot) {
  MemoryRegistry registry;
  // The cap holds for each root by itself: 5000 keys here are cut to 4000, and the one key in the
  // 32-bit view still gets in, which makes 4001. A cap on the whole list would give 4000, and no
  // cap 5001.
  for (int i = 0; i < 5000; ++i)
    registry.add_key(RegistryRoot::LocalMachine, std::string(kUninstall) + "\\p" + std::to_string(i));
  registry.add_key(RegistryRoot::LocalMachine, std::string(kUninstall32) + "\\other");
  auto list = list_installed_programs(registry);
  EXPECT_EQ(list.size(), 4001u);
}

TEST(InstalledPrograms, FromAWinePrefix) {
  testing::TempDir dir;
  // Backslashes are escaped twice, once for C++ and once for the file: four in this source are two
  // in system.reg and one in the value read. There is no user.reg, and the listing works without
  // it.
  testing::write_file(dir / "pfx" / "system.reg",
                      "WINE REGISTRY Version 2\n"
                      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\WowUp] 1\n"
                      "\"DisplayName\"=\"WowUp 2.11.0\"\n"
                      "\"DisplayIcon\"=\"C:\\\\users\\\\u\\\\WowUp\\\\WowUp.exe,0\"\n");
  WinePrograms programs(ProcessEnvironment({{"WINEPREFIX", (dir / "pfx").native()}}));
  EXPECT_EQ(programs.list_installed_programs(),
            (std::vector<InstalledProgram>{{"WowUp 2.11.0", "", "C:\\users\\u\\WowUp\\WowUp.exe,0"}}));
  fs::create_directories(dir / "pfx" / "drive_c" / "users");
  fs::create_directories(dir / "pfx" / "dosdevices");
  // The link target is relative to dosdevices, so "c:" leads to pfx/drive_c. Below it only "users"
  // exists, yet the full path is expected, so the mapping does not need the program file to be
  // there.
  fs::create_symlink("../drive_c", dir / "pfx" / "dosdevices" / "c:");
  EXPECT_EQ(programs.local_program_path("C:\\users\\u\\WowUp\\WowUp.exe"),
            dir / "pfx" / "drive_c" / "users" / "u" / "WowUp" / "WowUp.exe");
  EXPECT_EQ(WinePrograms(ProcessEnvironment()).local_program_path("C:\\x.exe"), std::nullopt);
}

TEST(StartableProgram, OnlyARegularFileNamedExe) {
  testing::TempDir dir;
  // These files are empty because the check goes by name and file type, not by content.
  testing::write_file(dir / "Tool.EXE", "");
  testing::write_file(dir / "tool.exe", "");
  testing::write_file(dir / "tool.exe.txt", "");
  testing::write_file(dir / "toolexe", "");
  fs::create_directories(dir / "folder.exe");
  // The link points at a file that passes by itself, so its refusal shows that the link is judged
  // as a link and not followed.
  fs::create_symlink(dir / "tool.exe", dir / "link.exe");
  struct Case {
    const char* name;
    bool want;
  };
  for (const Case& c :
       {Case{"Tool.EXE", true}, Case{"tool.exe", true}, Case{"tool.exe.txt", false}, Case{"toolexe", false},
        Case{"folder.exe", false}, Case{"link.exe", false}, Case{"missing.exe", false}}) {
    EXPECT_EQ(is_startable_program(dir / c.name), c.want) << c.name;
  }
  EXPECT_FALSE(is_startable_program(""));

  // The fake must refuse what the real check refuses, or tests built on it would accept launches
  // that fail in use. Its started list holds successful launches only: the folder is refused and
  // the last start is made to fail, which leaves Tool.EXE.
  FakePrograms fake;
  EXPECT_TRUE(fake.launch_program(dir / "Tool.EXE"));
  EXPECT_EQ(testing::error_of(fake.launch_program(dir / "folder.exe")).what, "that program");
  fake.start_fails = true;
  EXPECT_FALSE(fake.launch_program(dir / "tool.exe"));
  EXPECT_EQ(fake.started(), (std::vector<fs::path>{dir / "Tool.EXE"}));
}

TEST(LaunchProgram, StartsWineWithThePathAsItsOneArgument) {
  testing::TempDir dir;
  const fs::path wine = dir / "bin" / "wine";
  testing::write_recorder_script(wine);
  // Characters a shell would act on.
  const fs::path program = dir / "my game; $(touch pwned) `x`.EXE";
  testing::write_file(program, "MZ");
  testing::ChildOutput out(dir / "record");
  // The script's folder comes first in PATH, so a Wine installed on the machine is not picked
  // instead. The child must see the prefix too, as the record is expected to repeat it.
  ProcessEnvironment env({{"PATH", (dir / "bin").native() + ":/usr/bin:/bin"},
                          {"WINEPREFIX", (dir / "pfx").native()},
                          {"RECORD_TO", out.path().native()}});
  WinePrograms programs(env);
  ASSERT_TRUE(programs.launch_program(program));
  auto record = out.read_all();
  ASSERT_TRUE(record);
  // Fields in the record are split at NUL, so the spaces in the program's name cannot hide a split
  // argument. One path followed by the prefix means that exactly one argument arrived.
  EXPECT_EQ(testing::split_nul(*record),
            (std::vector<std::string>{program.native(), "WINEPREFIX=" + (dir / "pfx").native()}));
  // Had a shell expanded the name, "touch pwned" would have left a file in the child's working
  // folder. Both the test's own folder and the temporary one are looked at.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(LaunchProgram, FailsWithoutWineOrForAPathThatIsNoProgram) {
  testing::TempDir dir;
  testing::write_file(dir / "x.exe", "MZ");
  testing::write_file(dir / "x.bat", "");
  // The PATH folder is never created, so the search for Wine finds nothing, although x.exe itself
  // would be accepted.
  WinePrograms no_wine(ProcessEnvironment({{"PATH", (dir / "empty").native()}, {"HOME", dir.path().native()}}));
  EXPECT_EQ(testing::error_of(no_wine.launch_program(dir / "x.exe")).what, "that program");
  // The second argument names the command to run in Wine's place. /bin/true ignores its arguments,
  // so success here says that the start worked and nothing about the program.
  WinePrograms programs(ProcessEnvironment(ProcessEnvironment::Variables{{"PATH", "/usr/bin:/bin"}}), "/bin/true");
  EXPECT_TRUE(programs.launch_program(dir / "x.exe"));
  EXPECT_EQ(testing::error_of(programs.launch_program(dir / "x.bat")).what, "that program");
  EXPECT_EQ(testing::error_of(programs.launch_program(dir / "missing.exe")).what, "that program");
  WinePrograms broken(ProcessEnvironment(), (dir / "x.bat").native());  // not executable: the start itself fails
  // x.exe passes the program check, so this error can only come from the failed start, and it
  // reaches the caller in the same form as the others.
  EXPECT_EQ(testing::error_of(broken.launch_program(dir / "x.exe")).what, "that program");
}

}  // namespace
}  // namespace brenmar
