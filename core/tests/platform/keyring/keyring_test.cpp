// The token store against a real Secret Service: a private D-Bus session
// (dbus-run-session) with an unlocked gnome-keyring whose files live in a temporary
// folder. The binary starts itself again inside that session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyring_token_store.h"
#include "platform/process_environment.h"
#include "platform/spawn.h"
#include "testing/expected_error.h"

// The environment of this process, which the keyring daemon is started with unchanged.
extern char** environ;

namespace brenmar {
namespace {

namespace fs = std::filesystem;

// How the binary runs: unset outside (it then starts itself in each of the others).
constexpr char kMode[] = "BRENMAR_KEYRING_MODE";
// The one mode in which `main` starts and unlocks a keyring daemon.
constexpr std::string_view kModeKeyring = "keyring";
// There is a bus here, but `main` starts no daemon on it.
constexpr std::string_view kModeEmptySession = "empty-session";
// The bus address names a socket path in the new home where nothing listens.
constexpr std::string_view kModeNoBus = "no-bus";
const std::string kTokenA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
// It differs from the first token, so a read tells which write won, and it has '-', '_' and
// digits, which the check of a token's form must let through.
const std::string kTokenB = "Bbbbbbbbbb-bbbbbbbbbb_bbbbbbbbbb0123456789Z";

// Gives a new store object on each call, so two calls share nothing but the entry in the keyring.
KeyringTokenStore app_store() {
  return KeyringTokenStore("Brenmar UI", "brenmar.example sign-in");
}

TEST(KeyringStore, WritesReplacesReadsAndDeletes) {
  KeyringTokenStore store = app_store();
  auto before = store.read_token();
  ASSERT_TRUE(before);
  // The results have two layers: the outer one says whether the keyring could be asked, the inner
  // one whether it held a token. No entry is a success without a token.
  EXPECT_FALSE(*before);
  // Deleting where there is nothing succeeds, so a caller need not look first.
  EXPECT_TRUE(store.delete_token());

  ASSERT_TRUE(store.write_token(kTokenA));
  ASSERT_TRUE(store.write_token(kTokenB));
  auto read = store.read_token();
  ASSERT_TRUE(read);
  ASSERT_TRUE(*read);
  EXPECT_EQ((*read)->view(), kTokenB);
  // Another store object finds the same entry: nothing is kept between calls.
  auto again = app_store().read_token();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->view(), kTokenB);

  ASSERT_TRUE(store.delete_token());
  ASSERT_TRUE(store.delete_token());
  auto after = store.read_token();
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

TEST(KeyringStore, ASecretOfAnotherFormReadsAsNoToken) {
  KeyringTokenStore store = app_store();
  // Writing takes any text; the form is checked on reading. That is how a wrong secret can get in
  // here at all.
  ASSERT_TRUE(store.write_token("not a token"));
  auto read = store.read_token();
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  // The next sign-in overwrites it.
  ASSERT_TRUE(store.write_token(kTokenA));
  auto fixed = store.read_token();
  ASSERT_TRUE(fixed && *fixed);
  EXPECT_EQ((*fixed)->view(), kTokenA);
  ASSERT_TRUE(store.delete_token());
}

TEST(KeyringStore, TheEntryCarriesTheAppsIdentity) {
  KeyringTokenStore store = app_store();
  ASSERT_TRUE(store.write_token(kTokenA));
  // Looked up as another program would: by the target attribute alone.
  GError* error = nullptr;
  // Made without functions to free keys and values, as both are string literals. The casts are
  // needed because the table takes non-const pointers, and nothing writes through them.
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("target"), const_cast<char*>("Brenmar UI"));
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr);
  // SECRET_SEARCH_ALL asks for every match. Without it the search stops at one item, and the count
  // below could not reveal a second entry.
  GList* items = secret_service_search_sync(service, nullptr, query, SECRET_SEARCH_ALL, nullptr, &error);
  ASSERT_EQ(error, nullptr);
  ASSERT_EQ(g_list_length(items), 1u);
  // The item belongs to the list and is valid until the list is freed below.
  auto* item = static_cast<SecretItem*>(items->data);
  // The label is a copy for the caller to free, and the attribute table below is a reference for
  // the caller to release.
  gchar* label = secret_item_get_label(item);
  EXPECT_STREQ(label, "Brenmar UI");
  GHashTable* stored = secret_item_get_attributes(item);
  EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(stored, "user")), "brenmar.example sign-in");
  g_hash_table_unref(stored);
  g_free(label);
  g_list_free_full(items, g_object_unref);
  g_object_unref(service);
  g_hash_table_unref(query);
  // The tests of one run share a keyring, so each clears its entry; the first test, for one,
  // expects to find none.
  ASSERT_TRUE(store.delete_token());
}

TEST(KeyringStore, AWriteReplacesTheEntryOfAnotherUserName) {
  // A build for another service domain stored its entry under another user name.
  ASSERT_TRUE(KeyringTokenStore("Brenmar UI", "old.example sign-in").write_token(kTokenA));
  KeyringTokenStore store = app_store();
  ASSERT_TRUE(store.write_token(kTokenB));
  // If both entries were there, a single read might return the right one by chance, hence the
  // repeats and then the count of items.
  for (int i = 0; i < 3; ++i) {
    auto read = store.read_token();
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->view(), kTokenB);
  }
  GError* error = nullptr;
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("target"), const_cast<char*>("Brenmar UI"));
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr);
  GList* items = secret_service_search_sync(service, nullptr, query, SECRET_SEARCH_ALL, nullptr, &error);
  // Searched by target alone, so an entry left under the old user name would make this 2.
  EXPECT_EQ(g_list_length(items), 1u);
  g_list_free_full(items, g_object_unref);
  g_object_unref(service);
  g_hash_table_unref(query);
  // Another store of the same target deletes the entry, whoever wrote it.
  ASSERT_TRUE(KeyringTokenStore("Brenmar UI", "old.example sign-in").delete_token());
  auto gone = store.read_token();
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
}

// Run without a keyring: once with no session bus at all, once on a bus whose Secret
// Service has no unlocked default collection (activated on demand, never unlocked).
TEST(NoSecretService, EveryOperationIsTheStoresFailure) {
  const char* mode = std::getenv(kMode);
  // With a working keyring the store would succeed and the checks below mean nothing. The pointer
  // is tested first, as a string_view must not be made from null.
  ASSERT_TRUE(mode != nullptr && std::string_view(mode) != kModeKeyring) << "runs only in the modes without a keyring";
  KeyringTokenStore store = app_store();
  auto read = store.read_token();
  ASSERT_FALSE(read);
  // The error names the store by this fixed text on Linux too, and all three operations give the
  // same one.
  EXPECT_EQ(read.error().what, "Windows Credential Manager");
  auto write = store.write_token(kTokenA);
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().what, "Windows Credential Manager");
  auto erase = store.delete_token();
  ASSERT_FALSE(erase);
  EXPECT_EQ(erase.error().what, "Windows Credential Manager");
}

// Last: the collection stays locked, as unlocking would need a prompt.
TEST(KeyringStoreLocked, ALockedCollectionIsAFailureAndNothingPrompts) {
  KeyringTokenStore store = app_store();
  // Written while the collection is open, so the failures below come from the lock and not from a
  // store that never worked.
  ASSERT_TRUE(store.write_token(kTokenA));
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  // The list only borrows the collection: freeing the list leaves the object alone, and it is
  // released separately afterwards.
  GList* objects = g_list_append(nullptr, collection);
  // The call gives the number of objects it locked, so less than 1 means the collection is still
  // open.
  ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);

  // A locked collection is an error and not a missing token, even for reading, so a caller can
  // tell the two apart.
  EXPECT_EQ(testing::error_of(store.read_token()).what, "Windows Credential Manager");
  EXPECT_EQ(testing::error_of(store.write_token(kTokenB)).what, "Windows Credential Manager");
  EXPECT_EQ(testing::error_of(store.delete_token()).what, "Windows Credential Manager");
}

// Starts the keyring daemon with the collection unlocked; it closes its output once
// it serves the bus. Gives its process id.
pid_t start_keyring() {
  // `in` carries the password to the daemon's standard input, and `out` brings its standard output
  // back, which serves as the signal that it is ready.
  int in[2];
  int out[2];
  // Close-on-exec keeps the pipes' own descriptors out of the daemon. If it inherited in[1], its
  // input would never end, as it would hold a writing end itself. The copies made by dup2 below do
  // not have the flag and stay open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  auto daemon = find_program(ProcessEnvironment::from_process(), "gnome-keyring-daemon");
  if (!daemon) return -1;
  // With --foreground the daemon stays in the process started here, so the id returned is the one
  // `main` can signal and wait for.
  std::vector<std::string> args{"gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"};
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must neither change nor go away before
  // the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, daemon->c_str(), &actions, nullptr, argv.data(), environ);
  // The daemon now has its own copies. Closing out[1] here is what lets the read below see the end
  // of the output once the daemon closes its side.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) return -1;
  // `sizeof` counts the closing NUL, so 13 - 1 = 12 bytes are sent. Closing in[1] after that ends
  // the password.
  const char password[] = "brenmar-test";
  (void)!::write(in[1], password, sizeof password - 1);
  ::close(in[1]);
  char buffer[256];
  // What the daemon prints is thrown away; the wait is for the end of its output. It has no time
  // limit, and any read error but an interruption ends it too.
  while (true) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  ::close(out[0]);
  return pid;
}

// Runs this binary again in `mode`, under dbus-run-session when `session` is given,
// with a private home for the keyring's files; gives its exit status.
int run_child(std::string_view mode, const std::optional<fs::path>& session, const fs::path& home,
              const std::string& filter, int argc, char** argv) {
  std::error_code ec;
  // The link gives the binary's full path, whatever argv[0] or the current folder is.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return 1;
  // Each of these folders lies in the new home, so the run neither reads nor changes the keyring
  // of the user who starts the tests.
  const ProcessEnvironment child = ProcessEnvironment::from_process()
                                       .with(kMode, mode)
                                       .with("HOME", home.native())
                                       .with("XDG_DATA_HOME", (home / "data").native())
                                       .with("XDG_CONFIG_HOME", (home / "config").native())
                                       .with("XDG_CACHE_HOME", (home / "cache").native())
                                       .with("XDG_RUNTIME_DIR", (home / "run").native())
                                       .with("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").native());
  std::vector<std::string> args;
  if (session) args = {"dbus-run-session", "--"};
  args.push_back(self.native());
  args.push_back(filter);  // first, so that a filter given by hand still decides
  // Starts at 1, as the binary's path has already been added in place of argv[0].
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<char*> child_argv;
  // Taken after `args` is complete, since adding to the vector could move the strings and leave
  // the pointers dangling.
  for (auto& a : args) child_argv.push_back(a.data());
  child_argv.push_back(nullptr);
  // Kept in a variable of its own because `child_env` points into these strings until the spawn.
  std::vector<std::string> entries = child.entries();
  std::vector<char*> child_env;
  for (auto& e : entries) {
    // dbus-run-session sets the bus address itself; no display means no D-Bus autolaunch.
    if ((session && e.starts_with("DBUS_SESSION_BUS_ADDRESS=")) || e.starts_with("DISPLAY=")) continue;
    child_env.push_back(e.data());
  }
  child_env.push_back(nullptr);
  const fs::path program = session ? *session : self;
  pid_t pid = -1;
  int status = 1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, child_argv.data(), child_env.data()) != 0) return 1;
  // An interrupted wait is taken up again. Should it fail otherwise, `status` keeps its 1, which
  // does not read as a normal exit and so gives 1 below.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status and counts as a failure, so a crash cannot pass
  // for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int run_all_modes(int argc, char** argv) {
  const ProcessEnvironment env = ProcessEnvironment::from_process();
  auto session = find_program(env, "dbus-run-session");
  // A missing program fails the run rather than skipping it, so the tests cannot silently go
  // unrun.
  if (!session || !find_program(env, "gnome-keyring-daemon")) {
    std::fprintf(stderr, "dbus-run-session and gnome-keyring-daemon are needed (scripts/setup-deps)\n");
    return 1;
  }
  // A failure does not stop the later modes. The last status other than 0 is what is returned.
  int result = 0;
  struct Run {
    std::string_view mode;
    bool in_session;
    const char* filter;
  };
  // The first two runs take only the tests for a missing keyring. The minus in the third filter
  // leaves out just those and runs all the others.
  for (const Run& run : {Run{kModeNoBus, false, "--gtest_filter=NoSecretService.*"},
                         Run{kModeEmptySession, true, "--gtest_filter=NoSecretService.*"},
                         Run{kModeKeyring, true, "--gtest_filter=-NoSecretService.*"}}) {
    // `mkdtemp` replaces the X's in this string itself, so the string must be writable and holds
    // the real folder name only after the call.
    std::string pattern = (fs::temp_directory_path() / "brenmar-keyring-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path home = pattern;
    fs::create_directories(home / "run");
    // The runtime folder holds sockets and has to be closed to other users, whatever the umask
    // made of it.
    fs::permissions(home / "run", fs::perms::owner_all);
    const int status = run_child(run.mode, run.in_session ? session : std::nullopt, home, run.filter, argc, argv);
    if (status != 0) result = status;
    // With an error code a failed clean-up does not throw, so it leaves the result of the tests as
    // it is.
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  return result;
}

}  // namespace
}  // namespace brenmar

int main(int argc, char** argv) {
  const char* mode = std::getenv(brenmar::kMode);
  // Without a mode this is the outer process: it runs no test itself and gives the combined result
  // of its children, which come back into `main` with a mode set.
  if (mode == nullptr) return brenmar::run_all_modes(argc, argv);
  pid_t keyring = -1;
  if (std::string_view(mode) == brenmar::kModeKeyring) {
    // This returns once the daemon has closed its output, so the tests do not start before it
    // serves the bus.
    keyring = brenmar::start_keyring();
    if (keyring < 0) {
      std::fprintf(stderr, "gnome-keyring-daemon did not start\n");
      return 1;
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  // Kept rather than returned at once, since the daemon has to be stopped first.
  const int result = RUN_ALL_TESTS();
  if (keyring > 0) {
    ::kill(keyring, SIGTERM);
    int status = 0;
    // Waits until the daemon is really gone, so it no longer uses the home folder when the outer
    // process removes that.
    while (::waitpid(keyring, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return result;
}
