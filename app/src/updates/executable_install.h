// Installing a verified release: the program's executable is replaced whole, the new
// program is started, and this one ends.
//
// The file is written beside the executable under a unique name, fsynced, given the
// permission bits 0755 and renamed over the executable, and the folder is fsynced, so
// that at every moment the path holds either the old program or the new one, whole.
// Leftovers of an install cut short are removed first. The new program starts detached
// (a session of its own) with the given arguments and environment; then this program
// ends with exit code 0. The executable's path is never a link: a link there is
// refused, nothing is written through it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/files.h"
#include "platform/spawn.h"
#include "updates/update_failure.h"

namespace brenmar {

// Where the new program goes and how it is started.
struct ExecutableTarget {
  std::filesystem::path executable;      // a full path
  std::vector<std::string> arguments;    // the whole argument vector, its first element included
  std::vector<std::string> environment;  // "NAME=value" entries
};

// The steps around the file replacement.
enum class ExecutableStep { Start, Exit };

// The seams of the install: the program's start and end, and a hook before every
// step (tests stop the process there). The defaults start with spawn_process and end
// with _exit.
struct ExecutableInstallSeams {
  std::function<void(ExecutableStep)> before_step;
  std::function<void(ReplaceStep)> before_replace_step;
  std::function<std::expected<pid_t, int>(const SpawnRequest&)> start;
  std::function<void(int)> end;
};

// The temporary-name prefix of the new file beside `executable`.
std::string install_temp_prefix(const std::filesystem::path& executable);

// Replaces the executable with `file`, starts it and ends this program. Returns only
// when the end is injected (success), or on a failure, with the old program in place.
std::expected<void, UpdateFailureKind> install_executable(const ExecutableTarget& target,
                                                          std::span<const std::uint8_t> file,
                                                          const ExecutableInstallSeams& seams = {});

// The running program: /proc/self/exe with the given arguments and environment; none
// when its path cannot be read.
std::optional<ExecutableTarget> running_program_target(std::vector<std::string> arguments,
                                                       std::vector<std::string> environment);

}  // namespace brenmar
