/*
 * Holds the start-up helpers that run without a window; they share no state and each reports
 * failure by its return value or ignores it. Configuration work runs on a joined pthread because
 * std::thread cannot set a stack size, while the sign-in restore goes to a thread starter and is
 * not waited for. The others clean up interrupted writes and read or filter the environment.
 */
#include "program/startup_steps.h"

#include <pthread.h>
#include <sys/stat.h>

#include <charconv>

#include <system_error>
#include <utility>

#include "files/files.h"
#include "program/detached_thread.h"
#include "session/account.h"
#include "session/session_store.h"

namespace brenmar {
namespace {

// Shared between the caller and its thread without a lock: the caller reads `threw` only after the
// join.
struct ThreadWork {
  std::function<void()> work;
  bool threw = false;
};

void* run_work(void* data) {
  auto* held = static_cast<ThreadWork*>(data);
  // An exception that left a thread's entry function would end the whole program, so it is kept as
  // a flag.
  try {
    held->work();
  } catch (...) {
    held->threw = true;
  }
  return nullptr;
}

bool is_leftover_write(std::string_view name, std::string_view prefix) {
  // With a prefix the name must start with it. Without one, something must come before
  // ".json.part": "a.json.part1" is a leftover, ".json.part1" is not.
  if (!prefix.empty()) return name.starts_with(prefix);
  const auto at = name.find(".json.part");
  return at != std::string_view::npos && at > 0;
}

void remove_leftovers_in(const std::filesystem::path& folder, std::string_view prefix) {
  const auto entries = list_folder(folder);
  if (!entries) return;
  for (const FolderEntry& entry : *entries) {
    if (entry.type != EntryType::File || !is_leftover_write(entry.name, prefix)) continue;
    std::error_code ignored;
    std::filesystem::remove(folder / entry.name, ignored);
  }
}

}  // namespace

std::string user_agent_text(std::string_view version, std::string_view environment) {
  std::string text = "BrenmarUI/";
  text += version;
  text += " (";
  text += environment;
  text += ')';
  return text;
}

std::expected<void, ThreadRun> run_on_own_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  // The new thread works on this local object, so the function must not return before the join.
  ThreadWork held{work};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return std::unexpected(ThreadRun::NotStarted);
  pthread_t thread{};
  // A refused stack size skips pthread_create, so work never runs on a smaller stack than asked.
  const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, run_work, &held) == 0;
  // The attributes matter only during creation and can go while the thread runs.
  pthread_attr_destroy(&attributes);
  if (!started) return std::unexpected(ThreadRun::NotStarted);
  pthread_join(thread, nullptr);
  if (held.threw) return std::unexpected(ThreadRun::Threw);
  return {};
}

void remove_leftover_writes(const std::filesystem::path& app_data_folder) {
  remove_leftovers_in(app_data_folder, "settings.json.part");
  remove_leftovers_in(app_data_folder / "packs", "");
  remove_leftovers_in(app_data_folder / "published", "");
}

int first_reply_pipe(const ProcessEnvironment& env) {
  const auto text = env.get(kFirstReplyVariable);
  if (!text || text->empty()) return -1;
  int fd = -1;
  const char* end = text->data() + text->size();
  const auto read = std::from_chars(text->data(), end, fd);
  // The whole text must be one number that fits an int: "7" gives 7, while "7x" stops before the
  // end and "-1" is negative.
  if (read.ec != std::errc() || read.ptr != end || fd < 0) return -1;
  struct stat info {};
  // fstat also fails for a number that is no open descriptor.
  if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return -1;
  return fd;
}

std::vector<std::string> restart_environment(const ProcessEnvironment& env) {
  std::vector<std::string> entries = env.entries();
  // The "=" keeps variables whose names merely begin with this one.
  const std::string dropped = std::string(kFirstReplyVariable) + "=";
  std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(dropped); });
  return entries;
}

// `session` is captured by reference, so `owner` must be what keeps it alive.
bool start_sign_in_restore(std::shared_ptr<void> owner, SessionStore& session, const ThreadStarter& start) {
  // The restore keeps its failures in the session; anything else ends the thread.
  return start([owner = std::move(owner), &session] { restore_session(session); });
}

}  // namespace brenmar
