// AddonFolderFacts: what one view reads of the add-on folders of a game, each folder
// listed at most once and its TOC files read at most once.
//
// A view (the Install tab's rows, a plan of writes) asks the same few questions of
// every add-on folder several times. The facts answer them exactly as the readers of
// game/toc.h would at the moment of the first question about a folder, and keep that
// answer for the rest of the view: make one for each view and drop it with the view,
// so a folder that changes is seen afresh by the next one, or keep them across views
// and forget each folder that changed. Names are kept as given (each is found ignoring
// case on disk, as the readers do). Not safe to share between threads.
//
// Presence is looked for in the game's Interface/AddOns found ignoring case, else in
// game/Interface/AddOns as written; TOC fields are read only when the AddOns folder is
// a real folder (as read_toc_title and its siblings do).
//
// The first question about a folder reads it whole through one descriptor (its entries
// each looked at, its TOC files read), and the facts hand its entries once to the walk
// of its files for local changes (take_listing), which then need not list it again.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/toc.h"

namespace brenmar {

class AddonFolderFacts {
 public:
  // The facts of the AddOns folder of `game_folder`.
  static AddonFolderFacts of_game_folder(const std::filesystem::path& game_folder);

  // The facts of an AddOns folder given as it is, for presence questions only (a
  // title, version or id asked of it reads the TOC files there as well).
  static AddonFolderFacts of_addons_folder(std::filesystem::path addons_folder);

  // The AddOns folder the presence questions look in.
  const std::filesystem::path& addons_folder() const { return addons_folder_; }

  // addon_folder_has_entries(addons_folder(), name).
  bool has_entries(std::string_view name);
  bool any_has_entries(std::span<const std::string> names);

  // read_toc_title, toc_title_or_folder, read_toc_version and any_toc_has_wago_id of
  // the game folder.
  std::optional<std::string> title(std::string_view name);
  std::string title_or_folder(std::string_view name);
  std::optional<std::string> version(std::string_view name);
  bool has_wago_id(std::string_view name);

  // Drops what is kept of every name that folds like `name` (fold_name, as the lookups
  // in AddOns fold it): that folder changed, and the next question reads it again.
  void forget(std::string_view name);

  // The entries of the add-on folder named exactly `name` as the first question about
  // it read them (see read_addon_folder), given once: none when given already, when
  // the folder was found under another spelling or could not be listed, and after
  // drop_listings. A caller that keeps the facts beyond one view drops the listings
  // before each later view, so a walk never takes entries read for an earlier one.
  std::optional<LookedFolder> take_listing(std::string_view name);
  void drop_listings();

 private:
  struct Folder {
    std::string folded;  // fold_name of the name asked
    bool has_entries = false;
    AddonTocSummary fields;  // none read when the TOC files are not readable
    std::optional<LookedFolder> listing;
  };

  AddonFolderFacts(std::filesystem::path addons_folder, bool tocs_readable)
      : addons_folder_(std::move(addons_folder)), tocs_readable_(tocs_readable) {}

  Folder& folder(std::string_view name);

  // Looked up by a name as asked, without making a text of it.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

  std::filesystem::path addons_folder_;
  bool tocs_readable_;
  std::unordered_map<std::string, Folder, NameHash, std::equal_to<>> folders_;
};

}  // namespace brenmar
