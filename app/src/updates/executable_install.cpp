/*
 * Swaps a program's executable for new bytes and hands over to it. The order is fixed: check the
 * path, clear leftovers, replace the file, start it, exit. A failure up to the replacement is
 * FileSystem and nothing is started; after it, only StartFailed can be returned.
 */
#include "updates/executable_install.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

namespace brenmar {

namespace {

using Failure = std::unexpected<UpdateFailureKind>;

// An unset hook is skipped, since calling an empty std::function throws.
void step(const ExecutableInstallSeams& seams, ExecutableStep s) {
  if (seams.before_step) seams.before_step(s);
}

}  // namespace

// For /opt/app/tool this gives ".tool.update". Cleanup and replacement must share the prefix, or
// leftovers would not be found.
std::string install_temp_prefix(const std::filesystem::path& executable) {
  std::string prefix = ".";
  prefix += executable.filename().string();
  prefix += ".update";
  return prefix;
}

std::expected<void, UpdateFailureKind> install_executable(const ExecutableTarget& target,
                                                          std::span<const std::uint8_t> file,
                                                          const ExecutableInstallSeams& seams) {
  const std::filesystem::path& executable = target.executable;
  if (!executable.is_absolute() || !executable.has_parent_path() || !brenmar::is_regular_file(executable)) {
    return Failure(UpdateFailureKind::FileSystem);
  }
  const std::string prefix = install_temp_prefix(executable);
  remove_leftover_files(executable.parent_path(), prefix);

  ReplaceOptions options;
  options.mode = 0755;
  options.before_step = seams.before_replace_step;
  if (!replace_file(executable, file, prefix, options)) return Failure(UpdateFailureKind::FileSystem);

  step(seams, ExecutableStep::Start);
  SpawnRequest request{executable, target.arguments, target.environment, true};
  // Programs expect their own name as the first argument, so an empty vector gets the path.
  if (request.arguments.empty()) request.arguments.push_back(executable.string());
  const auto started = seams.start ? seams.start(request) : spawn_process(request);
  // The new program is in place either way; only its start failed, and the next start
  // of the program runs it.
  if (!started) return Failure(UpdateFailureKind::StartFailed);

  step(seams, ExecutableStep::Exit);
  if (seams.end) {
    seams.end(0);
    return {};
  }
  // Ends at once, without running destructors or atexit handlers.
  std::_Exit(0);
}

std::optional<ExecutableTarget> running_program_target(std::vector<std::string> arguments,
                                                       std::vector<std::string> environment) {
  std::array<char, 4096> buffer{};
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path silently and adds no terminator, so a full buffer counts as cut:
  // 4095 bytes pass, 4096 do not.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  return ExecutableTarget{std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(n))),
                          std::move(arguments), std::move(environment)};
}

}  // namespace brenmar
