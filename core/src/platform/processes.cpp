#include "platform/processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include "files/files.h"
#include "platform/dos_devices.h"
#include "text/text_case.h"

namespace brenmar {

namespace {

// Command lines and environments are read up to this many bytes.
constexpr std::size_t kProcTextCap = 256 * 1024;

// The first `cap` bytes of a file at most (files under /proc report no size), or
// less: with `until_nul`, reading stops after the first NUL byte.
std::optional<std::string> read_prefix(const std::filesystem::path& path, std::size_t cap, bool until_nul) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string out;
  std::size_t done = 0;
  while (done < cap) {
    if (done == out.size()) out.resize(std::min(cap, std::max<std::size_t>(4096, out.size() * 2)));
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    const std::string_view chunk(out.data() + done, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
    if (until_nul && chunk.find('\0') != std::string_view::npos) break;
  }
  ::close(fd);
  out.resize(done);
  return out;
}

std::optional<std::filesystem::path> read_link(const std::filesystem::path& path) {
  std::array<char, 4096> buffer{};
  const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  std::string_view text(buffer.data(), static_cast<std::size_t>(n));
  // An executable replaced while it runs.
  if (text.ends_with(" (deleted)")) text.remove_suffix(10);
  return std::filesystem::path(text);
}

bool is_process_id(std::string_view name) {
  if (name.empty() || name.size() > 10) return false;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The value of WINEPREFIX in an environment block ("NAME=value" entries, NUL-separated).
std::optional<std::string> prefix_in_environ(std::string_view block) {
  constexpr std::string_view kName = "WINEPREFIX=";
  std::size_t pos = 0;
  while (pos < block.size()) {
    const auto end = block.find('\0', pos);
    const std::string_view entry =
        block.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (entry.starts_with(kName)) {
      std::string value(entry.substr(kName.size()));
      if (is_absolute_path_text(value)) return value;
      return std::nullopt;
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

using Components = std::vector<std::string>;

Components components_of(const std::filesystem::path& path) {
  Components out;
  const std::string& text = path.native();
  std::size_t pos = 0;
  if (text.starts_with('/')) out.emplace_back("/");
  while (pos < text.size()) {
    const auto end = text.find('/', pos);
    const std::string_view name =
        std::string_view(text).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!name.empty() && name != ".") out.push_back(lower_case_full(name));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

bool strictly_inside(const Components& folder, const Components& exe) {
  if (folder.empty() || exe.size() <= folder.size()) return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (folder[i] != exe[i]) return false;
  }
  return true;
}

std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  std::error_code ec;
  auto out = std::filesystem::weakly_canonical(path, ec);
  if (ec || out == path) return std::nullopt;
  return out;
}

}  // namespace

ProcReader::ProcReader(ProcessEnvironment env, std::filesystem::path proc_root)
    : default_prefix_(wine_prefix(env)), proc_root_(std::move(proc_root)) {}

std::optional<std::vector<std::filesystem::path>> ProcReader::running_executables() const {
  auto entries = list_folder(proc_root_);
  if (!entries) return std::nullopt;
  std::vector<std::filesystem::path> out;
  for (const auto& entry : *entries) {
    if (!is_process_id(entry.name)) continue;
    const std::filesystem::path dir = proc_root_ / entry.name;
    errno = 0;
    if (auto exe = read_link(dir / "exe")) {
      out.push_back(*exe);
    } else if (errno == ENOENT) {
      // A kernel thread, or a process that has just ended: no executable and an empty
      // command line, so nothing more to read (most entries of /proc on many systems).
      continue;
    }
    auto cmdline = read_prefix(dir / "cmdline", kProcTextCap, true);
    if (!cmdline) continue;
    const std::string_view first = std::string_view(*cmdline).substr(0, cmdline->find('\0'));
    if (!is_windows_drive_path(first)) continue;
    std::optional<std::filesystem::path> prefix = default_prefix_;
    if (auto environ = read_prefix(dir / "environ", kProcTextCap, false)) {
      if (auto own = prefix_in_environ(*environ)) prefix = std::filesystem::path(*own);
    }
    if (!prefix) continue;
    if (auto mapped = map_windows_path(*prefix, first)) {
      out.push_back(*mapped);
      if (auto real = resolved(*mapped)) out.push_back(*real);
    }
  }
  return out;
}

RunState process_state_in_folder(const ProcessReader& processes, const std::filesystem::path& folder) {
  auto executables = processes.running_executables();
  if (!executables) return RunState::Unknown;
  std::vector<Components> folders{components_of(folder)};
  if (auto real = resolved(folder)) folders.push_back(components_of(*real));
  for (const auto& exe : *executables) {
    const Components parts = components_of(exe);
    for (const auto& f : folders) {
      if (strictly_inside(f, parts)) return RunState::Running;
    }
  }
  return RunState::NotRunning;
}

bool program_running_in_folder(const ProcessReader& processes, const std::filesystem::path& folder, bool fresh) {
  (void)fresh;
  return process_state_in_folder(processes, folder) == RunState::Running;
}

}  // namespace brenmar
