/*
 * Pins down the application's command table: how many entries it has, which route each one takes,
 * and that a lookup accepts a name only byte for byte. The names are also matched against the
 * lists in the grants configuration, so a command cannot be added to one side alone. The tests
 * just read the table, except for the last, which sends its listed names through a dispatcher with
 * a worker pool and a queued poster. Adding a command or changing its route means updating the
 * counts and the route map here together.
 */
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "commands/command_dispatcher.h"
#include "config/command_grants.h"
#include "test_core.h"

namespace brenmar {
namespace {

TEST(CommandTable, HoldsSixtyUniqueNamesOfEightToTwentyTwoBytes) {
  std::set<std::string_view> names;
  std::set<std::size_t> lengths;
  std::map<CommandRoute, int> routes;
  for (const CommandEntry& entry : command_table()) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    lengths.insert(entry.name.size());
    ++routes[entry.route];
    EXPECT_NE(entry.handler, nullptr) << entry.name;
    for (char c : entry.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << entry.name;
  }
  EXPECT_EQ(names.size(), 60u);
  // Each length between the two bounds must occur at least once, and the size check that follows
  // rules out lengths outside them. With bounds of 8 and 22, as in "app_info" and
  // "creator_profile_remove", that makes 15 different lengths.
  for (std::size_t n = kMinCommandName; n <= kMaxCommandName; ++n) EXPECT_TRUE(lengths.contains(n)) << n;
  EXPECT_EQ(lengths.size(), kMaxCommandName - kMinCommandName + 1);
  // The four counts add up to the 60 names: 5 + 8 + 46 + 1. A route with no entry reads as 0 here,
  // because the map's operator[] creates the missing count.
  EXPECT_EQ(routes[CommandRoute::Inline], 5);
  EXPECT_EQ(routes[CommandRoute::Sync], 8);
  EXPECT_EQ(routes[CommandRoute::Async], 46);
  EXPECT_EQ(routes[CommandRoute::Known], 1);
}

TEST(CommandTable, RoutesOfTheMainThreadCommands) {
  // Lists the 14 commands that are not asynchronous. A name missing from this map is expected to
  // be Async, so a new command with another route fails until it is added here.
  const std::map<std::string_view, CommandRoute> expected{
      {"app_info", CommandRoute::Inline},
      {"open_link", CommandRoute::Inline},
      {"session_state", CommandRoute::Inline},
      {"sign_in_cancel", CommandRoute::Inline},
      {"sign_in_open_browser", CommandRoute::Inline},
      {"sign_out", CommandRoute::Sync},
      {"window_asks", CommandRoute::Sync},
      {"on_close_set", CommandRoute::Sync},
      {"quit_when_done", CommandRoute::Sync},
      {"window_close_choose", CommandRoute::Sync},
      {"window_close", CommandRoute::Sync},
      {"window_control", CommandRoute::Sync},
      {"app_update_state", CommandRoute::Sync},
      {"game_list", CommandRoute::Known},
  };
  for (const CommandEntry& entry : command_table()) {
    auto it = expected.find(entry.name);
    CommandRoute route = it == expected.end() ? CommandRoute::Async : it->second;
    EXPECT_EQ(entry.route, route) << entry.name;
    // An entry carries the extra main-thread function exactly when its route is Known; either one
    // without the other fails.
    EXPECT_EQ(entry.known != nullptr, entry.route == CommandRoute::Known) << entry.name;
  }
}

TEST(CommandTable, EveryNameFindsItselfAndNoMutationFindsAnything) {
  for (const CommandEntry& entry : command_table()) {
    // Compares addresses, so the lookup must return the table's own element and not a copy.
    EXPECT_EQ(find_command(command_table(), entry.name), &entry);
    std::string name(entry.name);
    std::string capital = name;
    capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
    std::string hyphen = name;
    // Relies on each name having an underscore: "app_info" becomes "app-info".
    hyphen[hyphen.find('_')] = '-';
    // The last variant builds its zero byte as a counted string, since appending the literal "\0"
    // would add nothing. It shows that the lookup compares the full length and does not stop at a
    // terminator.
    for (const std::string& mutated : {capital, name + " ", " " + name, hyphen, name.substr(0, name.size() - 1),
                                       name + "s", name + std::string(1, '\0')}) {
      EXPECT_EQ(find_command(command_table(), mutated), nullptr) << '"' << mutated << '"';
    }
  }
  // Covers the lengths just outside the range: "app_inf" has 7 bytes and "creator_profile_removes"
  // has 23.
  for (std::string_view name : {"", "app_inf", "creator_profile_removes", "creator_profile_remove_"}) {
    EXPECT_EQ(find_command(command_table(), name), nullptr) << name;
  }
}

TEST(CommandTable, TheGrantedNamesAreTheDispatchersNames) {
  std::set<std::string_view> routed;
  for (const CommandEntry& entry : command_table()) routed.insert(entry.name);
  // Both sides are sets, so order does not matter, and a name missing from either side breaks the
  // equality.
  std::set<std::string_view> granted(granted_commands().begin(), granted_commands().end());
  EXPECT_EQ(granted, routed);
  for (std::string_view name : declared_only_commands()) EXPECT_FALSE(routed.contains(name)) << name;
}

// Handlers whose work has not landed yet answer "internal". This list shrinks as each
// command's work lands; a name leaves it together with its handler.
TEST(CommandTable, CommandsNotBuiltYetAnswerInternal) {
  const std::set<std::string_view> not_built{};
  WorkerPool pool;
  QueuedPoster poster;
  CommandDispatcher dispatcher(testing::counted_core_handle(), pool, poster);
  for (std::string_view name : not_built) {
    const CommandEntry* entry = find_command(command_table(), name);
    ASSERT_NE(entry, nullptr) << name;
    std::optional<CommandOutcome> answer;
    // The completion writes into a local of this iteration, so a posted answer has to be run
    // before the iteration ends.
    ASSERT_TRUE(dispatcher.invoke(name, "{}", [&answer](CommandOutcome o) { answer = std::move(o); }));
    // Main-thread routes answer before invoke returns; the others only through the poster.
    EXPECT_EQ(answer.has_value(), entry->route != CommandRoute::Async) << name;
    if (!answer.has_value()) poster.run_exactly(1);
    ASSERT_TRUE(answer.has_value()) << name;
    ASSERT_NE(answer->error(), nullptr) << name;
    EXPECT_EQ(*answer->error(), CommandError::internal()) << name;
  }
}

}  // namespace
}  // namespace brenmar
