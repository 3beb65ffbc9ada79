// The steps of start-up that need no window: the user-agent text, the configuration
// thread with its large stack, the clean-up of writes a previous run left half-done,
// and the sign-in restore thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_environment.h"
#include "program/detached_thread.h"

namespace brenmar {

class SessionStore;

// "BrenmarUI/" + version + " (" + environment + ")", for example
// "BrenmarUI/0.1.48 (production)".
std::string user_agent_text(std::string_view version, std::string_view environment);

inline constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;

enum class ThreadRun { NotStarted, Threw };

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it. Fails
// when the thread cannot be started or `work` throws.
std::expected<void, ThreadRun> run_on_own_stack(std::size_t stack_bytes, const std::function<void()>& work);

// Removes the temporary files that an interrupted write of the settings, a saved pack
// or a releases file left in the app-data folder: regular files named
// "settings.json.part*", "packs/*.json.part*" and "published/*.json.part*". Links,
// folders and every other name are left alone; failures are ignored.
void remove_leftover_writes(const std::filesystem::path& app_data_folder);

// The start-up benchmark's variable: the descriptor it names gets one byte when the
// page has its first command reply.
inline constexpr std::string_view kFirstReplyVariable = "BRENMAR_FIRST_REPLY_FD";

// The descriptor that BRENMAR_FIRST_REPLY_FD names when it is a decimal number of an
// open pipe (the benchmark's); -1 when it is unset, not such a number, or names any
// other kind of file, which the program then never writes to.
int first_reply_pipe(const ProcessEnvironment& env);

// The environment a restarted program (after an update of itself) is given: this one
// without BRENMAR_FIRST_REPLY_FD, whose descriptor the new process does not have.
std::vector<std::string> restart_environment(const ProcessEnvironment& env);

// Starts the detached thread that restores the stored sign-in into `session`; the
// thread holds `owner` (what keeps the session alive) until it ends. Whatever the
// restore throws ends only that thread. False when the thread cannot be started.
bool start_sign_in_restore(std::shared_ptr<void> owner, SessionStore& session,
                           const ThreadStarter& start = start_detached);

}  // namespace brenmar
