/*
 * Lists the programs recorded in the uninstall keys of Wine prefixes, maps their Windows paths to
 * local ones and starts them through Wine. The free functions handle one registry or one path, and
 * WinePrograms applies them to the prefixes it was given. The flat list is built from the
 * per-prefix one, so both have the same order. Calls without a prefix argument take the first
 * listed prefix; when there is none, a launch still goes ahead with the environment as it is,
 * while path mapping gives none.
 */
#include "platform/programs.h"

#include <array>

#include "files/files.h"
#include "platform/dos_devices.h"
#include "platform/wine_registry.h"
#include "text/text_case.h"

namespace brenmar {

std::vector<InstalledProgram> list_installed_programs(const RegistryReader& registry) {
  struct Root {
    RegistryRoot root;
    std::string_view key;
  };
  static constexpr std::array<Root, 3> kRoots{{
      {RegistryRoot::CurrentUser, kUninstallRootKey},
      {RegistryRoot::LocalMachine, kUninstallRootKey},
      {RegistryRoot::LocalMachine, kUninstallRootKey32},
  }};
  // The order is tied to the indexes 0, 1 and 2 passed to `text` below, which fill the fields of
  // InstalledProgram in turn.
  static constexpr std::array<std::string_view, 3> kValues{"DisplayName", "Publisher", "DisplayIcon"};
  std::vector<InstalledProgram> out;
  for (const Root& root : kRoots) {
    for (auto& sub : registry.read_subkeys(root.root, root.key, kValues, kUninstallEntriesPerRoot)) {
      auto text = [&](std::size_t i) {
        return i < sub.values.size() && sub.values[i] ? *sub.values[i] : std::string();
      };
      out.push_back(InstalledProgram{text(0), text(1), text(2)});
    }
  }
  return out;
}

bool is_startable_program(const std::filesystem::path& path) {
  if (path.empty()) return false;
  auto info = look_no_follow(path);
  if (!info || info->type != EntryType::File) return false;
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // The last dot decides: "setup.old.EXE" passes, "setup.exe.bak" does not, and a name without a
  // dot fails.
  return dot != std::string::npos && ascii_iequals(std::string_view(name).substr(dot + 1), "exe");
}

namespace {

// The environment's one prefix, or none.
std::vector<std::filesystem::path> own_prefix(const ProcessEnvironment& env) {
  auto prefix = wine_prefix(env);
  if (!prefix) return {};
  return {std::move(*prefix)};
}

}  // namespace

// own_prefix must read `env` before it is moved from. That holds because `prefixes_` is declared
// before `env_` in the class, and members are initialised in declaration order.
WinePrograms::WinePrograms(ProcessEnvironment env, std::string wine)
    : prefixes_(std::make_shared<FixedWinePrefixes>(own_prefix(env))),
      env_(std::move(env)),
      spawner_(std::make_shared<ProcessSpawner>()),
      wine_(std::move(wine)) {}

WinePrograms::WinePrograms(std::shared_ptr<const WinePrefixList> prefixes, ProcessEnvironment env,
                           std::shared_ptr<Spawner> spawner, std::string wine)
    : prefixes_(std::move(prefixes)), env_(std::move(env)), spawner_(std::move(spawner)), wine_(std::move(wine)) {}

std::optional<std::filesystem::path> WinePrograms::first_prefix() const {
  auto list = prefixes_->list();
  if (list.empty()) return std::nullopt;
  // `list` is a local copy, so moving its first path out leaves the prefix list itself unchanged.
  return std::move(list.front());
}

std::vector<PrefixPrograms> WinePrograms::installed_programs_by_prefix() const {
  return installed_programs_by_prefix(WinePrefixRegistries(prefixes_->list(), kInstalledProgramsKeys));
}

std::vector<PrefixPrograms> WinePrograms::installed_programs_by_prefix(const WinePrefixRegistries& registries) const {
  std::vector<PrefixPrograms> out;
  for (std::size_t i = 0; i < registries.prefixes().size(); ++i) {
    // The namespace is spelled out because the member function of the same name hides the free one
    // here.
    out.push_back(PrefixPrograms{registries.prefixes()[i], brenmar::list_installed_programs(registries.registry(i))});
  }
  return out;
}

// Joining the groups drops the prefix of each entry; a caller that must map or start an entry in
// its own prefix needs the per-prefix list.
std::vector<InstalledProgram> WinePrograms::list_installed_programs() const {
  std::vector<InstalledProgram> out;
  for (auto& group : installed_programs_by_prefix()) {
    out.insert(out.end(), std::make_move_iterator(group.programs.begin()),
               std::make_move_iterator(group.programs.end()));
  }
  return out;
}

std::expected<void, PlatformFailure> WinePrograms::launch_program(const std::filesystem::path& path) {
  return launch_program_in(path, first_prefix().value_or(std::filesystem::path()));
}

std::expected<void, PlatformFailure> WinePrograms::launch_program_in(const std::filesystem::path& path,
                                                                     const std::filesystem::path& wine_prefix) {
  const PlatformFailure failure{kFailureThatProgram};
  if (!is_startable_program(path)) return std::unexpected(failure);
  std::optional<std::filesystem::path> wine;
  // A name with a slash is taken as a path and skips the PATH lookup, as a shell would do.
  if (wine_.find('/') != std::string::npos) {
    wine = std::filesystem::path(wine_);
  } else {
    wine = find_program(env_, wine_);
  }
  if (!wine) return std::unexpected(failure);
  // An empty prefix leaves any WINEPREFIX already in the environment in force.
  const ProcessEnvironment child_env = wine_prefix.empty() ? env_ : env_.with("WINEPREFIX", wine_prefix.native());
  if (!spawner_->start_detached(SpawnRequest{*wine, {wine_, path.native()}, child_env.entries(), true})) {
    return std::unexpected(failure);
  }
  return {};
}

std::optional<std::filesystem::path> WinePrograms::local_program_path(std::string_view windows_path) const {
  auto prefix = first_prefix();
  if (!prefix) return std::nullopt;
  return map_windows_path(*prefix, windows_path);
}

std::optional<std::filesystem::path> WinePrograms::local_program_path_in(
    std::string_view windows_path, const std::filesystem::path& wine_prefix) const {
  // Unlike a launch, an empty prefix has no fallback here, since there are no drives to map
  // through.
  if (wine_prefix.empty()) return std::nullopt;
  return map_windows_path(wine_prefix, windows_path);
}

}  // namespace brenmar
