#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <functional>
#include <limits>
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
// less: with `until_nul`, reading stops after the first NUL byte. `name` is relative
// to the folder open at `at`.
std::optional<std::string> read_prefix(int at, const std::string& name, std::size_t cap, bool until_nul) {
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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

// The link's text into `buffer`; none when it cannot be read or does not fit.
std::optional<std::string_view> read_link(int at, const char* name, std::array<char, 4096>& buffer) {
  const ssize_t n = ::readlinkat(at, name, buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  std::string_view text(buffer.data(), static_cast<std::size_t>(n));
  // An executable replaced while it runs.
  if (text.ends_with(" (deleted)")) text.remove_suffix(10);
  return text;
}

// What /proc/<pid>/stat tells of a process: its name (comm) and its start time.
struct ProcessStat {
  std::string name;
  std::uint64_t start = 0;
};

// The name is between the first "(" and the last ")" (it may hold either); the start
// time is the 22nd field, the 20th after the name.
std::optional<ProcessStat> parse_stat(std::string_view text) {
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  ProcessStat stat;
  stat.name = std::string(text.substr(open + 1, close - open - 1));
  std::size_t pos = close + 1;
  for (int field = 3; field <= 22; ++field) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    if (pos >= end) return std::nullopt;
    if (field == 22) {
      const auto [ptr, ec] = std::from_chars(text.data() + pos, text.data() + end, stat.start);
      if (ec != std::errc() || ptr != text.data() + end) return std::nullopt;
    }
    pos = end;
  }
  return stat;
}

// The name the kernel gives a process that runs `exe`: its file name, cut to 15 bytes.
bool named_after(const std::string& name, std::string_view exe) {
  constexpr std::size_t kNameMax = 15;
  const std::size_t slash = exe.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? exe : exe.substr(slash + 1);
  return name == file.substr(0, kNameMax);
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

// The components of a path one at a time: the root "/" and each name (empty and "."
// names give none).
class ComponentWalk {
 public:
  explicit ComponentWalk(std::string_view text) : text_(text), root_(text.starts_with('/')) {}

  // The next name ("/" for the root), or none after the last.
  std::optional<std::string_view> next() {
    if (root_) {
      root_ = false;
      return std::string_view("/");
    }
    while (pos_ < text_.size()) {
      const std::size_t end = std::min(text_.find('/', pos_), text_.size());
      const std::string_view name = text_.substr(pos_, end - pos_);
      pos_ = end + 1;
      if (!name.empty() && name != ".") return name;
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  bool root_;
  std::size_t pos_ = 0;
};

Components components_of(const std::filesystem::path& path) {
  Components out;
  ComponentWalk walk(path.native());
  while (const auto name = walk.next()) out.push_back(lower_case_full(*name));
  return out;
}

// Whether `name` lower-cased is `lowered`. ASCII is compared as it stands (full
// lower-casing changes only A-Z there), so most names cost no lower-cased copy.
bool same_lowered(std::string_view name, const std::string& lowered) {
  bool ascii = true;
  for (const char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return lower_case_full(name) == lowered;
  if (name.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowered[i]) return false;
  }
  return true;
}

// The executable's components are looked at only as far as they agree with the
// folder's: most executables part from it within the first two.
bool strictly_inside(const Components& folder, std::string_view exe) {
  if (folder.empty()) return false;
  ComponentWalk walk(exe);
  for (const std::string& part : folder) {
    const std::optional<std::string_view> name = walk.next();
    if (!name.has_value() || !same_lowered(*name, part)) return false;
  }
  return walk.next().has_value();
}

std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  std::error_code ec;
  auto out = std::filesystem::weakly_canonical(path, ec);
  if (ec || out == path) return std::nullopt;
  return out;
}

// The time since boot in /proc/uptime ("seconds.fraction idle"), in milliseconds:
// the clock process start times are given in.
std::optional<std::int64_t> since_boot_ms(int proc_fd) {
  const std::optional<std::string> text = read_prefix(proc_fd, "uptime", 256, false);
  if (!text) return std::nullopt;
  const std::string_view view(*text);
  std::int64_t seconds = 0;
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), seconds);
  if (ec != std::errc() || seconds < 0) return std::nullopt;
  const char* const stop = view.data() + view.size();
  std::int64_t fraction_ms = 0;
  int digits = 0;
  if (end < stop && *end == '.') {
    for (const char* c = end + 1; c < stop && digits < 3 && *c >= '0' && *c <= '9'; ++c, ++digits) {
      fraction_ms = fraction_ms * 10 + (*c - '0');
    }
  }
  for (; digits < 3; ++digits) fraction_ms *= 10;
  return seconds * 1000 + fraction_ms;
}

}  // namespace

ProcReader::ProcReader(ProcessEnvironment env, std::filesystem::path proc_root)
    : default_prefix_(wine_prefix(env)), proc_root_(std::move(proc_root)) {}

std::vector<std::string> ProcReader::read_process(int proc_fd, const std::string& pid,
                                                  const std::optional<std::string>& exe,
                                                  const std::string* name) const {
  std::vector<std::string> out;
  if (exe.has_value()) {
    out.push_back(*exe);
    // Named after its own executable: no Wine program, whose name is the Windows one's.
    if (name != nullptr && named_after(*name, *exe)) return out;
  }
  auto cmdline = read_prefix(proc_fd, pid + "/cmdline", kProcTextCap, true);
  if (!cmdline) return out;
  const std::string_view first = std::string_view(*cmdline).substr(0, cmdline->find('\0'));
  if (!is_windows_drive_path(first)) return out;
  std::optional<std::filesystem::path> prefix = default_prefix_;
  if (auto environ = read_prefix(proc_fd, pid + "/environ", kProcTextCap, false)) {
    if (auto own = prefix_in_environ(*environ)) prefix = std::filesystem::path(*own);
  }
  if (!prefix) return out;
  if (auto mapped = map_windows_path(*prefix, first)) {
    out.push_back(mapped->native());
    if (auto real = resolved(*mapped)) out.push_back(real->native());
  }
  return out;
}

bool ProcReader::sweep(bool fresh) const {
  const int proc_fd = ::open(proc_root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc_fd < 0) return false;
  DIR* listing = ::fdopendir(::dup(proc_fd));
  if (listing == nullptr) {
    ::close(proc_fd);
    return false;
  }
  const std::optional<std::int64_t> now = since_boot_ms(proc_fd);
  const std::int64_t clock_ticks = ::sysconf(_SC_CLK_TCK);
  const std::uint64_t sweep = ++sweeps_;
  std::array<char, 4096> link{};
  std::string pid;
  while (const dirent* entry = ::readdir(listing)) {
    pid = entry->d_name;
    if (!is_process_id(pid)) continue;
    unsigned long number = 0;
    std::from_chars(pid.data(), pid.data() + pid.size(), number);
    const auto id = static_cast<pid_t>(number);
    auto kept = seen_.find(id);
    if (kept != seen_.end() && kept->second.entry != entry->d_ino) {
      seen_.erase(kept);  // another process under the same pid
      kept = seen_.end();
    }
    if (kept != seen_.end() && kept->second.no_executable) {
      kept->second.sweep = sweep;
      continue;
    }
    if (kept != seen_.end() && !fresh && now.has_value() && *now >= kept->second.settled_at &&
        *now < kept->second.look_again_at) {
      kept->second.sweep = sweep;
      continue;
    }
    const std::size_t pid_size = pid.size();
    pid += "/exe";
    errno = 0;
    const std::optional<std::string_view> exe = read_link(proc_fd, pid.c_str(), link);
    pid.resize(pid_size);
    if (!exe.has_value() && errno == ENOENT) {
      // A kernel thread, or a process that has just ended: no executable and an empty
      // command line, so nothing to read, now or later (most entries of /proc on many
      // systems).
      Seen& seen = seen_[id];
      seen = Seen{};
      seen.entry = entry->d_ino;
      seen.no_executable = true;
      seen.sweep = sweep;
      continue;
    }
    const bool same = kept != seen_.end() && kept->second.exe.has_value() == exe.has_value() &&
                      (!exe.has_value() || *kept->second.exe == *exe);
    if (same && now.has_value() && *now >= kept->second.settled_at) {
      kept->second.sweep = sweep;
      kept->second.look_again_at = *now + kLookAgainMs;
      continue;
    }
    const std::optional<std::string> stat_text = read_prefix(proc_fd, pid + "/stat", 4096, false);
    const std::optional<ProcessStat> stat = stat_text ? parse_stat(*stat_text) : std::nullopt;
    Seen seen;
    seen.entry = entry->d_ino;
    if (exe.has_value()) seen.exe = std::string(*exe);
    seen.sweep = sweep;
    seen.executables = read_process(proc_fd, pid, seen.exe, stat ? &stat->name : nullptr);
    if (same) {
      seen.settled_at = kept->second.settled_at;
    } else if (kept != seen_.end() && now.has_value()) {
      seen.settled_at = *now + kSettleMs;  // it runs another program now
    } else if (stat.has_value() && clock_ticks > 0) {
      seen.settled_at = static_cast<std::int64_t>(stat->start) * 1000 / clock_ticks + kSettleMs;
    } else {
      seen.settled_at = std::numeric_limits<std::int64_t>::max();
    }
    if (now.has_value()) seen.look_again_at = *now + kLookAgainMs;
    seen_[id] = std::move(seen);
  }
  ::closedir(listing);
  ::close(proc_fd);
  // The processes that ended.
  std::erase_if(seen_, [&](const auto& known) { return known.second.sweep != sweep; });
  return true;
}

std::optional<std::vector<std::filesystem::path>> ProcReader::running_executables() const {
  const std::lock_guard lock(mutex_);
  if (!sweep(true)) return std::nullopt;
  std::vector<std::filesystem::path> out;
  for (const auto& [id, seen] : seen_) out.insert(out.end(), seen.executables.begin(), seen.executables.end());
  return out;
}

std::optional<bool> ProcReader::any_executable(const std::function<bool(std::string_view)>& match, bool fresh) const {
  const std::lock_guard lock(mutex_);
  if (!sweep(fresh)) return std::nullopt;
  for (const auto& [id, seen] : seen_) {
    for (const std::string& exe : seen.executables) {
      if (match(exe)) return true;
    }
  }
  return false;
}

std::optional<bool> ProcessReader::any_executable(const std::function<bool(std::string_view)>& match,
                                                  bool /*fresh*/) const {
  const auto executables = running_executables();
  if (!executables) return std::nullopt;
  return std::any_of(executables->begin(), executables->end(),
                     [&](const std::filesystem::path& exe) { return match(exe.native()); });
}

RunState process_state_in_folder(const ProcessReader& processes, const std::filesystem::path& folder, bool fresh) {
  std::vector<Components> folders{components_of(folder)};
  if (auto real = resolved(folder)) folders.push_back(components_of(*real));
  const std::optional<bool> inside = processes.any_executable(
      [&](std::string_view exe) {
        return std::any_of(folders.begin(), folders.end(),
                           [&](const Components& f) { return strictly_inside(f, exe); });
      },
      fresh);
  if (!inside.has_value()) return RunState::Unknown;
  return *inside ? RunState::Running : RunState::NotRunning;
}

bool program_running_in_folder(const ProcessReader& processes, const std::filesystem::path& folder, bool fresh) {
  return process_state_in_folder(processes, folder, fresh) == RunState::Running;
}

}  // namespace brenmar
