/*
 * Copies the process environment into a sorted map and derives folder paths from such a map. Only
 * from_process touches the global environ; the folder functions read just the object they are
 * given. A variable counts as a folder only when its text is absolute, and home_folder is the
 * shared fallback for app data and the Wine prefix. Paths are built and compared as text, without
 * looking at the disk.
 */
#include "platform/process_environment.h"

#include <unistd.h>

extern char** environ;

namespace brenmar {

ProcessEnvironment ProcessEnvironment::from_process() {
  Variables vars;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto eq = text.find('=');
    // Skips entries without "=" and those with an empty name, such as "=x".
    if (eq == std::string_view::npos || eq == 0) continue;
    // Splits at the first "=", so "A=b=c" gives A the value "b=c". For a repeated name emplace
    // keeps the first entry.
    vars.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return ProcessEnvironment(std::move(vars));
}

std::optional<std::string_view> ProcessEnvironment::get(std::string_view name) const {
  auto it = variables_.find(name);
  if (it == variables_.end()) return std::nullopt;
  // The view points into this object's map, so it must not outlive the object.
  return std::string_view(it->second);
}

ProcessEnvironment ProcessEnvironment::with(std::string_view name, std::string_view value) const {
  Variables vars = variables_;
  vars.insert_or_assign(std::string(name), std::string(value));
  return ProcessEnvironment(std::move(vars));
}

std::vector<std::string> ProcessEnvironment::entries() const {
  std::vector<std::string> out;
  out.reserve(variables_.size());
  for (const auto& [name, value] : variables_) out.push_back(name + "=" + value);
  return out;
}

bool is_absolute_path_text(std::string_view text) {
  return text.starts_with('/') && text.find('\0') == std::string_view::npos;
}

namespace {

// Lexically normal, without a trailing separator.
std::filesystem::path clean_folder(const std::filesystem::path& path) {
  auto normal = path.lexically_normal();
  // "/a/b/" keeps its final slash when normalized and has an empty file name; its parent is
  // "/a/b". The root "/" has no relative part and stays.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

std::optional<std::filesystem::path> home_folder(const ProcessEnvironment& env) {
  auto home = env.get("HOME");
  if (!home || !is_absolute_path_text(*home)) return std::nullopt;
  return std::filesystem::path(*home);
}

std::expected<std::filesystem::path, PlatformFailure> app_data_folder(const ProcessEnvironment& env,
                                                                      std::string_view identifier) {
  const PlatformFailure failure{kFailureAppDataFolder};
  // The explicit length 4 keeps the NUL in the set; a plain literal would end before it. Refusing
  // a leading "." also rules out "..".
  if (identifier.empty() || identifier.starts_with('.') ||
      identifier.find_first_of(std::string_view("/:\\\0", 4)) != std::string_view::npos) {
    return std::unexpected(failure);
  }
  std::filesystem::path base;
  if (auto data = env.get("XDG_DATA_HOME"); data && is_absolute_path_text(*data)) {
    base = *data;
  } else if (auto home = home_folder(env)) {
    base = *home / ".local" / "share";
  } else {
    return std::unexpected(failure);
  }
  return base / identifier;
}

std::optional<std::filesystem::path> wine_prefix(const ProcessEnvironment& env) {
  if (auto prefix = env.get("WINEPREFIX"); prefix && is_absolute_path_text(*prefix)) {
    return std::filesystem::path(*prefix);
  }
  if (auto home = home_folder(env)) return *home / ".wine";
  return std::nullopt;
}

std::vector<std::filesystem::path> wine_prefixes(const ProcessEnvironment& env) {
  std::vector<std::filesystem::path> out;
  if (auto prefix = wine_prefix(env)) out.push_back(clean_folder(*prefix));
  if (auto home = home_folder(env)) {
    auto fallback = clean_folder(*home / ".wine");
    // Both sides went through clean_folder, so a WINEPREFIX of "/home/u/.wine/" equals the default
    // and is listed once.
    if (out.empty() || out.front() != fallback) out.push_back(fallback);
  }
  return out;
}

}  // namespace brenmar
