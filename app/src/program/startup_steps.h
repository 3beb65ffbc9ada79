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

// Starts the detached thread that restores the stored sign-in into `session`; the
// thread holds `owner` (what keeps the session alive) until it ends. Whatever the
// restore throws ends only that thread. False when the thread cannot be started.
bool start_sign_in_restore(std::shared_ptr<void> owner, SessionStore& session,
                           const ThreadStarter& start = start_detached);

}  // namespace brenmar
