// Start-up: everything main() does, in order, before and while the event loop runs.
//
//  1. the built-in trust-key table is read and checked;
//  2. the shell configuration is built on a thread with an 8 MiB stack;
//  3. its identity must be "com.brenmar.ui" / "Brenmar UI";
//  4. the service client's three agents get the user agent "BrenmarUI/<version>
//     (production)";
//  5.-7. Core is built, with updater_configured from the configuration;
//  the single-instance guard registers: a later start hands over to the running one
//  and exits 0 here, before it touches the keyring, the network or any file (a start
//  for a WebDriver session stops instead, with exit code 101);
//  leftover temporary files of interrupted writes are removed;
//  8. the sign-in restore thread starts;
//  9.-10. the window, the page and the tray are set up once and the loop runs until a
//  quit path asks for the exit; SIGTERM, SIGINT and SIGHUP take the quit path too.
// WebKit's remote-inspection and sandbox switches are dropped from the environment
// first, unless the start is a WebDriver session's. Whichever way the program ends of
// its own (the loop's end or an update's install), the run folder is removed first.
// Each failure stops the program with its fixed text on the standard error stream and
// exit code 101; nothing else is ever written there.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/app_context.h"
#include "platform/process_environment.h"
#include "program/program_core.h"
#include "program/startup_steps.h"
#include "shell/program_shell.h"
#include "signed_documents/trust_keys.h"
#include "state/core.h"
#include "updates/executable_install.h"

namespace brenmar {

inline constexpr std::string_view kKeysFailedText = "the build checked these keys";
inline constexpr std::string_view kThreadFailedText = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kConfigurationFailedText = "creating the generated configuration failed";
inline constexpr std::string_view kWrongIdentityText = "Brenmar UI was built without its environment's configuration";
inline constexpr std::string_view kRestoreFailedText = "unable to start the sign-in restore thread";
inline constexpr std::string_view kCouldNotStartText = "Brenmar UI could not start";
inline constexpr std::string_view kNoDisplayText = "Brenmar UI could not start: no display could be opened";
inline constexpr std::string_view kAlreadyRunningText = "Brenmar UI could not start: another instance is running";
inline constexpr int kFatalExitCode = 101;

// What start-up is built from. main() passes the build's own; tests pass faulty ones.
struct StartupParts {
  std::string_view trust_keys;
  // The key group the table is read for, and the service client's setup.
  Environment key_environment = Environment::Production;
  ServiceSetup service = build_service_setup();
  // Builds the shell configuration; runs on the configuration thread.
  std::function<std::expected<AppContext, std::string>()> configuration;
  std::size_t configuration_stack = kConfigurationStack;
  ProcessEnvironment environment;
  // A WebDriver session drives this instance; refused while another instance runs.
  bool automation = false;
  // For the start-up benchmark: a pipe that gets one byte when the page has its first
  // command reply, and is then closed.
  int first_reply_fd = -1;
  // How the sign-in restore thread starts; tests refuse it.
  ThreadStarter start_restore_thread = start_detached;
  // For tests: run on the main thread once the window, page and tray exist.
  std::function<void(struct RunningProgram&)> on_ready;
  // For the soak benchmark's build: replaces parts of Core before it is built.
  std::function<void(CoreParts&)> adjust_core;
  // For tests: what an update's install replaces and starts, in place of this program.
  std::optional<ExecutableTarget> update_target;
};

// What a test sees of the running program.
struct RunningProgram {
  CoreHandle core;
  ProgramShell& shell;
  // One call as the page's bridge makes it: the message text in, the envelope to
  // `reply` (on the main thread).
  std::function<void(std::string message, std::function<void(std::string)> reply)> invoke;
};

// Writes `text` and a line end to the standard error stream and ends the process with
// exit code 101, without running destructors (other threads may be running).
[[noreturn]] void stop_start_up(std::string_view text);

// What main() runs the program with: the build's trust keys and configuration, this
// process's environment and the command line's one option.
StartupParts program_startup_parts(int argc, char** argv);

// Runs the program; answers the exit code of the event loop.
int run_program(StartupParts parts);

}  // namespace brenmar
