// The Wine prefixes the game and the other add-on managers may live in.
//
// Few players run the launcher in ~/.wine: Lutris, Steam (a non-Steam game under
// Proton) and Bottles each make a prefix of their own. The list is, in this order and
// without repeats (the same real folder): $WINEPREFIX; ~/.wine; the prefix of each
// Lutris game file ("*.yml" under $XDG_CONFIG_HOME/lutris/games and
// $XDG_DATA_HOME/lutris/games when those are set, then ~/.config/lutris/games and
// ~/.local/share/lutris/games); each Bottles bottle (~/.local/share/bottles/bottles
// and the Flatpak's ~/.var/app/com.usebottles.bottles/data/bottles/bottles); each Steam
// compatibility prefix ("steamapps/compatdata/*/pfx" under ~/.steam/steam,
// ~/.local/share/Steam and the Flatpak's ~/.var/app/com.valvesoftware.Steam/.local/share/Steam).
// Folders are taken in name byte order.
//
// A Lutris game's prefix is the `prefix` of its `game:` section, "~/" standing for home
// as Lutris reads it; a game without one runs in the prefix its absolute `exe` lies in,
// the folder above drive_c. A bottle made on a custom path lives there: its folder in
// the bottles folder has no drive_c, only a placeholder.yml whose `Path` names it.
//
// A prefix counts when it holds a real drive_c folder. A launcher's prefix (Lutris,
// Bottles, Steam) whose real path lies outside home is skipped when a link led there:
// links are not followed out of home. $WINEPREFIX, ~/.wine and a bottle's custom path
// are the user's own choice and are taken wherever they lead. So is a launcher folder
// itself (a Lutris games folder, a bottles folder, a compatdata folder) behind links on
// its own path, such as compatdata moved to another disk: where it really lies counts
// as the launcher's own, and a link in it may lead anywhere within it or within home. Launcher files are read
// only when they are plain files of at most kLutrisGameFileCap bytes and nest at most
// 64 deep; a file that is not YAML, names no prefix, or a relative one, is skipped. Every
// prefix found is kept, however many: Steam makes one for each game it runs under
// Proton, and the game may be in any of them. Nothing here writes or fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_environment.h"

namespace brenmar {

inline constexpr std::uint64_t kLutrisGameFileCap = 65'536;
// Game files read from one Lutris folder at most.
inline constexpr std::size_t kLutrisGameFilesMax = 1'024;
// Placeholder files read from one Bottles folder at most.
inline constexpr std::size_t kBottlesPlaceholdersMax = 1'024;

// The prefix a Lutris game file names, as written: the scalar `prefix` of the top-level
// mapping `game`, or when it has none (or a null or empty one), the part of that
// mapping's absolute `exe` before its last "/drive_c/". None when the text is not one
// well-formed YAML stream, is over kLutrisGameFileCap bytes or names neither.
std::optional<std::string> lutris_game_prefix(std::string_view yaml);

// The scalar `Path` of the top-level mapping of a Bottles placeholder.yml, as written;
// none as for lutris_game_prefix.
std::optional<std::string> bottles_placeholder_path(std::string_view yaml);

// The prefixes of the environment's home, in the order above.
std::vector<std::filesystem::path> find_wine_prefixes(const ProcessEnvironment& env);

// The prefix list as the platform objects read it.
class WinePrefixList {
 public:
  virtual ~WinePrefixList() = default;
  virtual std::vector<std::filesystem::path> list() const = 0;
};

// find_wine_prefixes, afresh on every call: a game or bottle added while the app runs
// is found by the next scan.
class HomeWinePrefixes final : public WinePrefixList {
 public:
  explicit HomeWinePrefixes(ProcessEnvironment env) : env_(std::move(env)) {}
  std::vector<std::filesystem::path> list() const override { return find_wine_prefixes(env_); }

 private:
  ProcessEnvironment env_;
};

// A list fixed when it is made, such as the one prefix a user named.
class FixedWinePrefixes final : public WinePrefixList {
 public:
  explicit FixedWinePrefixes(std::vector<std::filesystem::path> prefixes) : prefixes_(std::move(prefixes)) {}
  std::vector<std::filesystem::path> list() const override { return prefixes_; }

 private:
  std::vector<std::filesystem::path> prefixes_;
};

}  // namespace brenmar
