/*
 * Checks ProcessEnvironment as a value, and the lookups that read it: the app-data folder and the
 * Wine prefixes. The variables come from the tests themselves, so the answers do not depend on the
 * machine; copying the real environment is checked once, at the end, against getenv.
 */
#include "platform/process_environment.h"

#include <gtest/gtest.h>

namespace brenmar {
namespace {

ProcessEnvironment env_of(ProcessEnvironment::Variables vars) {
  return ProcessEnvironment(std::move(vars));
}

TEST(AppDataFolder, FromTheDataHomeOrTheHomeFolder) {
  struct Case {
    const char* label;
    ProcessEnvironment::Variables vars;
    std::string_view identifier;
    std::optional<std::string> want;  // none: the failure
  };
  // A data home that is unset, empty or relative gives way to .local/share under HOME, and HOME
  // must itself be absolute. The identifier becomes one folder name, so separators are refused,
  // and so is a dot in front. The case with NUL gives its length, 5, as the view would otherwise
  // end after "com".
  const Case cases[] = {
      {"data home", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "com.brenmar.ui", "/data/com.brenmar.ui"},
      {"home fallback", {{"HOME", "/home/u"}}, "com.brenmar.ui", "/home/u/.local/share/com.brenmar.ui"},
      {"empty data home",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
       "com.brenmar.ui",
       "/home/u/.local/share/com.brenmar.ui"},
      {"relative data home is ignored",
       {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
       "com.brenmar.ui",
       "/home/u/.local/share/com.brenmar.ui"},
      {"relative data home, no home", {{"XDG_DATA_HOME", "data"}}, "com.brenmar.ui", std::nullopt},
      {"relative home", {{"HOME", "home/u"}}, "com.brenmar.ui", std::nullopt},
      {"nothing set", {}, "com.brenmar.ui", std::nullopt},
      {"empty identifier", {{"HOME", "/home/u"}}, "", std::nullopt},
      {"identifier with a dot first", {{"HOME", "/home/u"}}, ".brenmar", std::nullopt},
      {"identifier with a slash", {{"HOME", "/home/u"}}, "com/brenmar", std::nullopt},
      {"identifier with a colon", {{"HOME", "/home/u"}}, "com:brenmar", std::nullopt},
      {"identifier with a backslash", {{"HOME", "/home/u"}}, "com\\brenmar", std::nullopt},
      {"identifier with NUL", {{"HOME", "/home/u"}}, std::string_view("com\0x", 5), std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = app_data_folder(env_of(c.vars), c.identifier);
    if (c.want) {
      ASSERT_TRUE(got) << c.label;
      EXPECT_EQ(got->native(), *c.want) << c.label;
    } else {
      ASSERT_FALSE(got) << c.label;
      EXPECT_EQ(got.error().what, "the Windows app-data folder") << c.label;
    }
  }
}

TEST(WinePrefix, FromWinePrefixElseTheHomeFolder) {
  EXPECT_EQ(wine_prefix(env_of({{"WINEPREFIX", "/games/pfx"}, {"HOME", "/home/u"}})), "/games/pfx");
  // A relative WINEPREFIX counts as if it were not set.
  EXPECT_EQ(wine_prefix(env_of({{"WINEPREFIX", "pfx"}, {"HOME", "/home/u"}})), "/home/u/.wine");
  EXPECT_EQ(wine_prefix(env_of({{"HOME", "/home/u"}})), "/home/u/.wine");
  EXPECT_EQ(wine_prefix(env_of({})), std::nullopt);

  using Paths = std::vector<std::filesystem::path>;
  // Order matters: the prefix from WINEPREFIX comes first, then the one in the home folder, where
  // wine_prefix gives just the first.
  EXPECT_EQ(wine_prefixes(env_of({{"WINEPREFIX", "/games/pfx"}, {"HOME", "/home/u"}})),
            (Paths{"/games/pfx", "/home/u/.wine"}));
  // The same prefix written differently is listed once.
  EXPECT_EQ(wine_prefixes(env_of({{"WINEPREFIX", "/home/u/.wine/"}, {"HOME", "/home/u"}})), (Paths{"/home/u/.wine"}));
  EXPECT_EQ(wine_prefixes(env_of({{"WINEPREFIX", "/games/pfx"}})), (Paths{"/games/pfx"}));
  EXPECT_TRUE(wine_prefixes(env_of({})).empty());
}

TEST(EnvironmentValue, EntriesForANewProcess) {
  // Given out of order on purpose: entries() is expected sorted by name. The value of A has an
  // equals sign of its own, so only the first one in "A=x=y" divides name from value.
  ProcessEnvironment env = env_of({{"B", "2"}, {"A", "x=y"}});
  // with() gives a changed copy, so calls can be chained while env keeps B as 2.
  ProcessEnvironment changed = env.with("B", "3").with("C", "");
  EXPECT_EQ(env.entries(), (std::vector<std::string>{"A=x=y", "B=2"}));
  EXPECT_EQ(changed.entries(), (std::vector<std::string>{"A=x=y", "B=3", "C="}));
  // A variable set to nothing differs from one that is not set: C gives an empty string, D gives
  // none.
  EXPECT_EQ(changed.get("C"), "");
  EXPECT_EQ(changed.get("D"), std::nullopt);
}

TEST(EnvironmentValue, CopiesThisProcess) {
  // PATH is set for every test run; the copy agrees with getenv.
  const char* path = std::getenv("PATH");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(ProcessEnvironment::from_process().get("PATH"), path);
}

}  // namespace
}  // namespace brenmar
