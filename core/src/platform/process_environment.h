// The process environment as a value, and the folders derived from it.
//
// The environment is read once (ProcessEnvironment::from_process) and passed in, so every
// operation that depends on it can be given another one in a test. Absolute means a
// text that begins with "/" and holds no NUL.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_failure.h"

namespace brenmar {

inline constexpr std::string_view kAppIdentifier = "com.brenmar.ui";

class ProcessEnvironment {
 public:
  using Variables = std::map<std::string, std::string, std::less<>>;

  ProcessEnvironment() = default;
  explicit ProcessEnvironment(Variables variables) : variables_(std::move(variables)) {}

  // A copy of this process's environment.
  static ProcessEnvironment from_process();

  // The value of a variable; none when it is not set.
  std::optional<std::string_view> get(std::string_view name) const;
  // A copy with one variable set (replacing an earlier value).
  ProcessEnvironment with(std::string_view name, std::string_view value) const;
  // "NAME=value" for each variable, sorted by name: the form a new process is given.
  std::vector<std::string> entries() const;

 private:
  Variables variables_;
};

// A text that begins with "/" and holds no NUL.
bool is_absolute_path_text(std::string_view text);

// $HOME when it is absolute; none otherwise.
std::optional<std::filesystem::path> home_folder(const ProcessEnvironment& env);

// The app's own data folder: $XDG_DATA_HOME (else $HOME/.local/share) joined with the
// identifier. A relative XDG_DATA_HOME is ignored, as the base-directory rules say; a
// missing or relative HOME then fails. The identifier must be non-empty, must not begin
// with "." and must not hold "/", ":" or "\". The folder is not created.
std::expected<std::filesystem::path, PlatformFailure> app_data_folder(const ProcessEnvironment& env,
                                                                      std::string_view identifier);

// The Wine prefix the app reads: $WINEPREFIX when it is absolute, else $HOME/.wine;
// none when neither can be formed. Whether it exists is not checked.
std::optional<std::filesystem::path> wine_prefix(const ProcessEnvironment& env);

// The prefix above and the default $HOME/.wine when that is another folder: the
// first two of the Wine prefix list (wine_prefixes.h).
std::vector<std::filesystem::path> wine_prefixes(const ProcessEnvironment& env);

}  // namespace brenmar
