// The program as it starts: each start-up failure with its text and exit code, and the
// running program's close, tray and quit paths and its page calls, each in a child
// process of its own (a GtkApplication runs once per process).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "assets/embedded_assets.h"
#include "config/build_constants.h"
#include "config/updater_settings.h"
#include "gui_loop.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "program/close_rules.h"
#include "settings/settings_accessors.h"
#include "shell/startup.h"
#include "testing/service_fixture.h"

namespace brenmar {
namespace {

using testing::run_until;

std::vector<PageAsset> page_assets() {
  std::vector<PageAsset> page;
  for (const EmbeddedAsset& asset : embedded_assets())
    page.push_back({asset.path, asset.content_type, asset.sha256_hex});
  return page;
}

// The build's own parts, with a home of the test's.
StartupParts product_parts(const std::string& tag) {
  const auto home = std::filesystem::temp_directory_path() / ("brenmar-program-" + std::to_string(getpid()) + tag);
  std::filesystem::create_directories(home);
  StartupParts parts;
  parts.trust_keys = build::kTrustKeys;
  parts.configuration = [] { return generate_app_context(page_assets()); };
  parts.environment = ProcessEnvironment::from_process()
                          .with("HOME", home.string())
                          .with("XDG_DATA_HOME", (home / "data").string())
                          .with("XDG_CACHE_HOME", (home / "cache").string());
  parts.automation = true;  // an instance left running fails the start, never takes it
  return parts;
}

// Ends the child with a reason the parent's expectation shows.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "FAILED: %s\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(3);
}

void check(bool condition, const std::string& why) {
  if (!condition) fail(why);
}

// One call through the bridge's own path; the envelope.
std::string call(RunningProgram& program, const std::string& message) {
  std::optional<std::string> envelope;
  program.invoke(message, [&](std::string answer) { envelope = std::move(answer); });
  run_until([&] { return envelope.has_value(); });
  check(envelope.has_value(), "no answer to " + message);
  return *envelope;
}

// The canonical form of a JSON text, so that member order does not count.
std::string canonical(std::string_view text) {
  const auto value = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
  return value ? json_write(*value) : "<not JSON: " + std::string(text) + ">";
}

bool window_shown(RunningProgram& program) {
  return gtk_widget_get_visible(GTK_WIDGET(program.shell.window()->window()));
}

StartupParts with_configuration(std::string tag, std::function<std::expected<AppContext, std::string>()> make) {
  auto parts = product_parts(std::move(tag));
  parts.configuration = std::move(make);
  return parts;
}

// A configuration of the build's with another identity.
std::function<std::expected<AppContext, std::string>()> identity(std::string identifier,
                                                                 std::optional<std::string> product) {
  return [identifier, product]() -> std::expected<AppContext, std::string> {
    auto context = generate_app_context(page_assets());
    if (context) {
      context->config.identifier = identifier;
      context->config.product_name = product;
    }
    return context;
  };
}

void run_without_display() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  run_program(product_parts("display"));
}

TEST(ProgramStartup, EachFailureStopsWithItsTextAndCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* what;
    std::function<void()> start;
    const char* text;
  } cases[] = {
      {"an unreadable trust-key table",
       [] {
         auto parts = product_parts("keys");
         parts.trust_keys = "{\"production\":";
         run_program(std::move(parts));
       },
       "^the build checked these keys\n$"},
      {"a configuration thread that cannot start",
       [] {
         auto parts = product_parts("stack");
         parts.configuration_stack = std::numeric_limits<std::size_t>::max() / 2;
         run_program(std::move(parts));
       },
       "^unable to create thread with 8MiB stack\n$"},
      {"a configuration that cannot be made",
       [] {
         run_program(with_configuration("config", []() -> std::expected<AppContext, std::string> {
           return std::unexpected(std::string("no version"));
         }));
       },
       "^creating the generated configuration failed\n$"},
      {"another identifier", [] { run_program(with_configuration("id", identity("com.brenmar.other", "Brenmar UI"))); },
       "^Brenmar UI was built without its environment's configuration\n$"},
      {"no product name", [] { run_program(with_configuration("name", identity("com.brenmar.ui", std::nullopt))); },
       "^Brenmar UI was built without its environment's configuration\n$"},
      {"another product name", [] { run_program(with_configuration("other", identity("com.brenmar.ui", "Brenmar"))); },
       "^Brenmar UI was built without its environment's configuration\n$"},
      {"no display", run_without_display, "^Brenmar UI could not start: no display could be opened\n$"},
      {"a sign-in restore thread that cannot start",
       [] {
         auto parts = product_parts("restore");
         parts.start_restore_thread = [](DetachedWork) { return false; };
         run_program(std::move(parts));
       },
       "^unable to start the sign-in restore thread\n$"},
  };
  for (const auto& c : cases) EXPECT_EXIT(c.start(), ::testing::ExitedWithCode(101), c.text) << c.what;
}

void run_keep_and_reopen() {
  auto parts = product_parts("keep");
  parts.on_ready = [](RunningProgram& program) {
    check(call(program, R"({"name":"on_close_set","args":{"choice":"keep"}})") == R"({"ok":null})",
          "the close setting was not stored");
    check(window_shown(program), "the window is not shown at start");
    gtk_window_close(program.shell.window()->window());  // as the window manager's close
    check(run_until([&] { return !window_shown(program); }), "closing did not hide the window");
    check(program.core->pending_ask.copy() == std::nullopt, "closing left a question");
    program.shell.tray().choose("open");
    check(run_until([&] { return window_shown(program); }), "the tray did not show the window");
    program.shell.tray().choose("quit");
  };
  std::_Exit(run_program(std::move(parts)));
}

TEST(RunningProgram, CloseWithKeepHidesAndTheTrayOpensAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_keep_and_reopen(), ::testing::ExitedWithCode(0), "");
}

void run_busy_then_quit_when_done() {
  auto parts = product_parts("busy");
  parts.on_ready = [](RunningProgram& program) {
    auto release = std::make_shared<std::promise<void>>();
    std::promise<void> taken;
    std::thread install([core = program.core, &taken, done = release->get_future()]() mutable {
      auto hold = core->install_lock.wait();
      taken.set_value();
      done.wait();
    });
    taken.get_future().wait();
    check(call(program, R"({"name":"window_close_choose","args":{"choice":"quit","remember":false}})") ==
              R"({"ok":"busy"})",
          "a quit during an install was not busy");
    program.shell.window()->hide();
    program.shell.tray().choose("quit");
    check(run_until([&] { return window_shown(program); }), "a refused quit did not show the window");
    check(call(program, R"({"name":"window_asks","args":{}})") == R"({"ok":"quit_busy"})",
          "a refused quit left no question");
    check(call(program, R"({"name":"quit_when_done","args":{}})") == R"({"ok":null})", "quit_when_done refused");
    check(run_until([&] { return !window_shown(program); }), "quit_when_done did not hide the window");
    release->set_value();
    install.detach();
  };
  std::_Exit(run_program(std::move(parts)));
}

TEST(RunningProgram, QuitDuringAnInstallIsBusyAndQuitWhenDoneWaitsForIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_busy_then_quit_when_done(), ::testing::ExitedWithCode(0), "");
}

void run_page_calls() {
  auto parts = product_parts("page");
  parts.on_ready = [](RunningProgram& program) {
    WebKitWebView* view = program.shell.page().view();
    check(run_until([&] { return !webkit_web_view_is_loading(view); }), "the page did not load");
    const struct {
      const char* message;
      const char* envelope;
    } cases[] = {
        {"{name: 'window_close', args: {}}", R"({"ok":"ask"})"},
        {"{name: 'on_close_set', args: {choice: 'Keep'}}",
         R"({"error":{"code":"invalid_request","message":"That request isn't one this app makes."}})"},
        {"{name: 'no_such_command', args: {}}", R"({"reject":"Command no_such_command not allowed by ACL"})"},
    };
    for (const auto& c : cases) {
      const std::string body =
          std::string("return JSON.stringify(await window.webkit.messageHandlers.invoke.postMessage(") + c.message +
          "));";
      std::optional<std::string> answer;
      webkit_web_view_call_async_javascript_function(
          view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
          +[](GObject* source, GAsyncResult* result, gpointer data) {
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            auto* out = static_cast<std::optional<std::string>*>(data);
            if (value != nullptr && jsc_value_is_string(value)) {
              char* text = jsc_value_to_string(value);
              *out = text;
              g_free(text);
            } else {
              *out = "<no string>";
            }
            if (value != nullptr) g_object_unref(value);
          },
          &answer);
      check(run_until([&] { return answer.has_value(); }), std::string("no answer to ") + c.message);
      check(canonical(*answer) == canonical(c.envelope), std::string(c.message) + " answered " + *answer);
    }
    program.shell.tray().choose("quit");
  };
  std::_Exit(run_program(std::move(parts)));
}

TEST(RunningProgram, ThePagesCallsReachTheCommandsInTheirThreeShapes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_page_calls(), ::testing::ExitedWithCode(0), "");
}

void run_update_worker_start() {
  auto parts = product_parts("update");
  parts.on_ready = [](RunningProgram& program) {
    Core& core = *program.core;
    check(core.updater_configured && core.settings != nullptr, "this build has no updater");
    // A first start of this version: the worker's first pass ends by recording it,
    // whatever the unreachable update host answered.
    check(run_until([&] { return settings_started_version(*core.settings) == core.session.version(); }),
          "the update worker did not run its first pass");
    std::lock_guard held(core.updates.last_update_outcome.mutex);
    check(core.updates.last_update_outcome.value.has_value(), "the first pass left no outcome");
    program.shell.tray().choose("quit");
  };
  std::_Exit(run_program(std::move(parts)));
}

TEST(RunningProgram, TheSetupStepStartsTheUpdateWorker) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_update_worker_start(), ::testing::ExitedWithCode(0), "");
}

std::vector<std::string> files_under(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().lexically_relative(folder).string());
  }
  std::ranges::sort(names);
  return names;
}

// The folders of one start with too few of its own: where it is started, TMPDIR, and
// XDG_DATA_HOME when given.
struct BareStart {
  std::filesystem::path start;
  std::filesystem::path temp;
  std::filesystem::path data;
};

// The parts of a start with none of HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR (and
// XDG_DATA_HOME only `with_data`), from `folders.start`: what it makes for this run goes
// into a run folder under `folders.temp`.
StartupParts bare_parts(const BareStart& folders, bool with_data) {
  auto parts = product_parts("bare");
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    unsetenv(name);
  }
  if (with_data) setenv("XDG_DATA_HOME", folders.data.c_str(), 1);
  setenv("TMPDIR", folders.temp.c_str(), 1);
  if (chdir(folders.start.c_str()) != 0) fail("cannot start in " + folders.start.string());
  parts.environment = ProcessEnvironment::from_process();
  return parts;
}

// The folders of a bare start under `root`, made empty.
BareStart bare_folders(const std::filesystem::path& root) {
  std::filesystem::remove_all(root);
  const BareStart folders{root / "start", root / "temp", root / "data"};
  for (const auto& folder : {folders.start, folders.temp, folders.data}) std::filesystem::create_directories(folder);
  return folders;
}

// A folder the death test's child finds again: the child runs the test anew from its
// start, and inherits the parent's environment.
std::filesystem::path shared_root(const char* variable, const std::string& name) {
  if (std::getenv(variable) == nullptr) {
    const auto base = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    setenv(variable, base.c_str(), 1);
  }
  return std::getenv(variable);
}

// Runs the program bare; the page stores a value in its local storage, then the tray
// quits.
void run_bare(const BareStart& folders, bool with_data) {
  auto parts = bare_parts(folders, with_data);
  parts.on_ready = [&folders](RunningProgram& program) {
    WebKitWebView* view = program.shell.page().view();
    check(run_until([&] { return !webkit_web_view_is_loading(view); }), "the page did not load");
    bool stored = false;
    webkit_web_view_evaluate_javascript(
        view, "localStorage.setItem('brenmar-test', 'stored'); localStorage.getItem('brenmar-test')", -1, nullptr,
        nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value != nullptr) {
            char* text = jsc_value_to_string(value);
            *static_cast<bool*>(data) = std::string_view(text) == "stored";
            g_free(text);
            g_object_unref(value);
          }
        },
        &stored);
    check(run_until([&] { return stored; }), "the page could not use its local storage");
    const auto own = files_under(folders.temp);
    check(std::ranges::any_of(own, [](const std::string& name) { return name.ends_with("/com.brenmar.ui.png"); }),
          "the tray's icon is not in a folder of the program's own under TMPDIR");
    program.shell.tray().choose("quit");
  };
  std::_Exit(run_program(std::move(parts)));
}

TEST(RunningProgram, WithoutItsFoldersItWritesNothingWhereItWasStartedAndLeavesNothingBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  shared_root("BRENMAR_TEST_BARE_ROOT", "brenmar-bare");
  for (const bool with_data : {false, true}) {
    SCOPED_TRACE(with_data ? "with XDG_DATA_HOME" : "with no folder at all");
    const auto root = std::filesystem::path(std::getenv("BRENMAR_TEST_BARE_ROOT")) / (with_data ? "data" : "none");
    const BareStart folders = bare_folders(root);
    EXPECT_EXIT(run_bare(folders, with_data), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(files_under(folders.start), std::vector<std::string>{});
    EXPECT_EQ(files_under(folders.temp), std::vector<std::string>{});
    // With a data folder the page's storage is kept there, as at any other start.
    const auto kept = files_under(folders.data);
    EXPECT_EQ(std::ranges::find(kept, "com.brenmar.ui/web") != kept.end(), with_data);
    std::filesystem::remove_all(root);
  }
  std::filesystem::remove(std::getenv("BRENMAR_TEST_BARE_ROOT"));
}

// A bare start that a signal ends once its window, page and tray are up.
void run_until_signal(const BareStart& folders, int signal) {
  auto parts = bare_parts(folders, false);
  parts.on_ready = [&folders, signal](RunningProgram&) {
    check(!files_under(folders.temp).empty(), "the start made no run folder");
    check(kill(getpid(), signal) == 0, "the signal could not be sent");
  };
  std::_Exit(run_program(std::move(parts)));
}

// A logout, a shutdown, kill, Ctrl+C in a terminal and a closed terminal end the program
// as its own quit does: exit code 0, and the run folder gone with it.
TEST(RunningProgram, ASignalToEndQuitsAndLeavesNoRunFolderBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto base = shared_root("BRENMAR_TEST_SIGNAL_ROOT", "brenmar-signal");
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const BareStart folders = bare_folders(base / std::to_string(signal));
    EXPECT_EXIT(run_until_signal(folders, signal), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(files_under(folders.temp), std::vector<std::string>{});
  }
  std::filesystem::remove_all(base);
}

// SIGTERM while an install holds the install lock: the window hides at once and the
// program ends only when the install is done, as quit_when_done; its last write is made.
void run_signal_during_install(const std::filesystem::path& written) {
  auto parts = product_parts("signal-install");
  parts.on_ready = [written](RunningProgram& program) {
    auto finish = std::make_shared<std::promise<void>>();
    std::promise<void> taken;
    std::thread install([core = program.core, &taken, written, go = finish->get_future()]() mutable {
      auto hold = core->install_lock.wait();
      taken.set_value();
      go.wait();
      FILE* out = std::fopen(written.c_str(), "wb");
      if (out != nullptr) std::fclose(out);
    });
    taken.get_future().wait();
    check(kill(getpid(), SIGTERM) == 0, "the signal could not be sent");
    check(run_until([&] { return !window_shown(program); }), "the signal did not hide the window");
    check(!std::filesystem::exists(written), "the install ended early");
    finish->set_value();
    install.detach();
  };
  std::_Exit(run_program(std::move(parts)));
}

TEST(RunningProgram, ASignalToEndDuringAnInstallEndsWhenTheInstallIsDone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto base = shared_root("BRENMAR_TEST_SIGNAL_INSTALL", "brenmar-signal-install");
  std::filesystem::create_directories(base);
  const auto written = base / "last-write";
  std::filesystem::remove(written);
  EXPECT_EXIT(run_signal_during_install(written), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::exists(written)) << "the program ended before the install";
  std::filesystem::remove_all(base);
}

// With no HOME and no XDG folder nothing can be remembered: the close question's choice
// with "Remember my choice" ticked is carried out for this run.
void run_bare_close_choice(const BareStart& folders, const char* choice, const char* answer) {
  auto parts = bare_parts(folders, false);
  parts.on_ready = [choice, answer](RunningProgram& program) {
    check(program.core->settings == nullptr, "this start has a settings folder");
    const std::string reply = call(program, std::string(R"({"name":"window_close_choose","args":{"choice":")") +
                                                choice + R"(","remember":true}})");
    check(reply == std::string(R"({"ok":")") + answer + R"("})", std::string(choice) + " answered " + reply);
    if (std::string_view(choice) == "keep") {
      check(run_until([&] { return !window_shown(program); }), "keep did not hide the window");
      program.shell.tray().choose("quit");
    }
  };
  std::_Exit(run_program(std::move(parts)));
}

TEST(RunningProgram, WithoutASettingsFolderTheRememberedCloseChoiceActsForThisRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto base = shared_root("BRENMAR_TEST_CHOICE_ROOT", "brenmar-choice");
  const struct {
    const char* choice;
    const char* answer;
  } cases[] = {{"quit", "quitting"}, {"keep", "hidden"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    const BareStart folders = bare_folders(base / c.choice);
    EXPECT_EXIT(run_bare_close_choice(folders, c.choice, c.answer), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(files_under(folders.start), std::vector<std::string>{});
    EXPECT_EQ(files_under(folders.temp), std::vector<std::string>{});
  }
  std::filesystem::remove_all(base);
}

// A port on 127.0.0.1 that nothing listens on now.
std::uint16_t free_port() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  std::uint16_t port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

bool listened_on(std::uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return connected;
}

// A start with one of WebKit's remote-inspection switches set to a port nothing
// listens on: once the page is up, the port is still free unless the start is a
// WebDriver session's.
void run_with_inspector_switch(const char* variable, bool automation) {
  const std::uint16_t port = free_port();
  if (port == 0) fail("no free port");
  setenv(variable, ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  auto parts = product_parts(std::string("inspector-") + (automation ? "driven" : "plain"));
  parts.automation = automation;
  parts.on_ready = [port, automation](RunningProgram& program) {
    WebKitWebView* view = program.shell.page().view();
    check(run_until([&] { return !webkit_web_view_is_loading(view); }), "the page did not load");
    check(listened_on(port) == automation,
          automation ? "a WebDriver start serves no inspector" : "the remote inspector listens without --automation");
    program.shell.tray().choose("quit");
  };
  std::_Exit(run_program(std::move(parts)));
}

TEST(RunningProgram, WebKitsRemoteInspectorServesOnlyAWebDriverSession) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* variable;
    bool automation;
  } cases[] = {
      {"WEBKIT_INSPECTOR_SERVER", false},
      {"WEBKIT_INSPECTOR_HTTP_SERVER", false},
      {"WEBKIT_INSPECTOR_SERVER", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + (c.automation ? " with --automation" : ""));
    EXPECT_EXIT(run_with_inspector_switch(c.variable, c.automation), ::testing::ExitedWithCode(0), "");
  }
}

// The processes below `root` (children, their children, ...) whose name is `name`.
std::vector<pid_t> processes_below(pid_t root, std::string_view name) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (process, its parent)
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.empty() || !std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    parents.emplace_back(static_cast<pid_t>(std::stol(id)), parent);
  }
  std::vector<pid_t> below{root};
  for (std::size_t at = 0; at < below.size(); ++at) {
    for (const auto& [process, parent] : parents) {
      if (parent == below[at]) below.push_back(process);
    }
  }
  std::vector<pid_t> named;
  for (std::size_t at = 1; at < below.size(); ++at) {
    std::ifstream comm("/proc/" + std::to_string(below[at]) + "/comm");
    std::string text;
    std::getline(comm, text);
    if (text == name) named.push_back(below[at]);
  }
  return named;
}

std::string mount_namespace(pid_t process) {
  std::error_code failed;
  return std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/ns/mnt", failed).string();
}

// The exit code of a start whose web process runs outside a sandbox.
constexpr int kUnsandboxed = 4;

// A start, with or without the switch that turns WebKit's sandbox off in the
// environment: once the page is up, it ends with 0 when its web process runs in a
// mount namespace of its own (bubblewrap's), kUnsandboxed when it runs in the player's.
void run_sandbox_probe(bool with_switch) {
  if (with_switch) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  auto parts = product_parts(with_switch ? "sandbox-off" : "sandbox");
  parts.automation = false;
  parts.on_ready = [](RunningProgram& program) {
    WebKitWebView* view = program.shell.page().view();
    check(run_until([&] { return !webkit_web_view_is_loading(view); }), "the page did not load");
    // The kernel's name for WebKitWebProcess, cut to 15 characters. One that has just
    // ended has no namespace left to read.
    std::vector<std::string> namespaces;
    for (const pid_t process : processes_below(getpid(), "WebKitWebProces")) {
      if (auto name = mount_namespace(process); !name.empty()) namespaces.push_back(std::move(name));
    }
    check(!namespaces.empty(), "no web process runs");
    if (std::ranges::find(namespaces, mount_namespace(getpid())) != namespaces.end()) std::_Exit(kUnsandboxed);
    program.shell.tray().choose("quit");
  };
  std::_Exit(run_program(std::move(parts)));
}

TEST(RunningProgram, TheWebProcessStaysInItsSandboxWhateverTheEnvironmentSays) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Where WebKit cannot sandbox at all (it takes the machine for a Flatpak when
  // /.flatpak-info exists, and then needs flatpak-spawn), there is nothing to keep.
  int plain = -1;
  EXPECT_EXIT(
      run_sandbox_probe(false),
      [&plain](int status) {
        plain = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return plain == 0 || plain == kUnsandboxed;
      },
      "");
  if (plain == kUnsandboxed) GTEST_SKIP() << "WebKit runs its web processes without a sandbox on this machine";
  EXPECT_EXIT(run_sandbox_probe(true), ::testing::ExitedWithCode(0), "")
      << "the switch in the environment took the page's web process out of its sandbox";
}

// A start with an update waiting at the test service whose page asks to restart into
// it (app_update_restart): the install starts the new program, and the program's end
// removes the run folder too.
void run_update_restart(const BareStart& folders, const std::filesystem::path& executable,
                        const std::filesystem::path& report) {
  std::string error;
  auto service = testing::TestService::start(&error);
  if (!service) fail("the test service did not start: " + error);
  const auto& info = service->info();
  service->set_control(std::string(R"({"appUpdate": {"version": "2.0.0", "programPath": ")") + FIXTURE_V2 + "\"}}");
  auto member = [&info](std::string_view name) {
    const JsonValue* value = json_member(info.ready, name);
    return value != nullptr && value->is_string() ? *value->as_string() : std::string();
  };
  auto parts = bare_parts(folders, true);
  // Not this version's first start, which would install the update by itself at once.
  const auto context = generate_app_context(page_assets());
  if (!context) fail("no configuration");
  const auto app_data = folders.data / kAppIdentifier;
  std::filesystem::create_directories(app_data);
  SettingsStore store(app_data);
  if (!settings_record_started_version(store, context->package_identity.version.text())) fail("no settings");
  parts.service.environment = {info.identity_base, info.client_id, info.api_base};
  parts.service.agents.ca_file = info.ca_file.string();
  parts.configuration = [endpoint = member("updateEndpoint"), key = member("updatePublicKey")] {
    auto made = generate_app_context(page_assets());
    if (made) made->config.plugins[std::string(kUpdaterPlugin)] = updater_settings(endpoint, key);
    return made;
  };
  parts.update_target = ExecutableTarget{executable, {executable.string(), "--report", report.string()}, {}};
  parts.on_ready = [&folders](RunningProgram& program) {
    WebKitWebView* view = program.shell.page().view();
    check(run_until([&] { return !webkit_web_view_is_loading(view); }), "the page did not load");
    // The network process lays out its cache in the run folder as it starts; the user
    // asks for the restart later than that.
    check(run_until([&] {
            const auto names = files_under(folders.temp);
            return std::ranges::any_of(names, [](const std::string& n) { return n.ends_with("/salt"); }) &&
                   std::ranges::any_of(names, [](const std::string& n) { return n.ends_with("/hsts-storage.sqlite"); });
          }),
          "the web cache was never laid out");
    call(program, R"({"name":"app_update_restart","args":{}})");
    fail("the restart did not end the program");
  };
  run_program(std::move(parts));
  fail("the program ended without the update's install");
}

// Whether `file` is there within `limit`: its folder is watched for it to be made or
// renamed into place.
bool appears(const std::filesystem::path& file, std::chrono::milliseconds limit) {
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0) return false;
  const bool watched = inotify_add_watch(watch, file.parent_path().c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool there = std::filesystem::exists(file);
  while (watched && !there) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd changed{watch, POLLIN, 0};
    if (left.count() <= 0 || poll(&changed, 1, static_cast<int>(left.count())) != 1) break;
    alignas(inotify_event) char events[4096];
    if (read(watch, events, sizeof events) < 0) break;
    there = std::filesystem::exists(file);
  }
  close(watch);
  return there;
}

TEST(RunningProgram, AnUpdatesRestartLeavesNoRunFolderBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto base = shared_root("BRENMAR_TEST_RESTART_ROOT", "brenmar-restart");
  const BareStart folders = bare_folders(base / "bare");
  const auto install = base / "install";
  std::filesystem::create_directories(install);
  const auto executable = install / "brenmar-ui";
  std::filesystem::copy_file(FIXTURE_V1, executable, std::filesystem::copy_options::overwrite_existing);
  const auto report = base / "report";
  EXPECT_EXIT(run_update_restart(folders, executable, report), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(files_under(folders.temp), std::vector<std::string>{});
  // The new program was started (detached): it reports its version.
  EXPECT_TRUE(appears(report, std::chrono::seconds(90)));
  std::ifstream in(report);
  std::string version;
  std::getline(in, version);
  EXPECT_EQ(version, "2.0.0");
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace brenmar

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
