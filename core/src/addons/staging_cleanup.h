// Removal of a game's staging folder when the operation that prepared it ends.
//
// Whatever the outcome, the staging folder an operation prepared goes when the
// operation is done with it, except the staged copy of an install whose intent is
// pending; a removal that fails is ignored, since the next prepare_staging_folder
// empties the folder in any case. The folder that holds it is opened when the
// clean-up is made, right after the staging folder was: the removal goes through that
// folder and never follows a link, so a folder swapped for a link meanwhile leads it
// nowhere else.

#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "addons/install_intent.h"
#include "addons/work_folder.h"
#include "files/file_ops.h"
#include "files/open_folder.h"

namespace brenmar {

class StagingCleanup {
 public:
  StagingCleanup(FileOps& ops, const std::filesystem::path& path) : ops_(ops), name_(path.filename().string()) {
    if (auto parent = OpenFolder::open(path.parent_path())) parent_ = std::move(*parent);
  }
  // The whole staging folder of `game_folder`, or the folder of a run's own in it: the
  // staged copies of installs whose intent is pending stay in the former
  // (clear_staging, addons/work_folder.h). The staging folder is
  // held open from here: what is removed is this run's, never a staging folder another
  // run made under its name meanwhile.
  StagingCleanup(FileOps& ops, std::filesystem::path game_folder, const std::filesystem::path& staging)
      : ops_(ops), name_(staging.filename().string()), game_folder_(std::move(game_folder)), whole_(true) {
    if (auto parent = open_folder_below(game_folder_, staging.parent_path())) parent_ = std::move(*parent);
    if (!parent_.valid()) return;
    if (auto opened = parent_.child(name_)) staging_ = std::move(*opened);
  }
  // The extraction folder of `project`'s install: it stays while the install's intent
  // is there, since the install may be finished forward from it.
  StagingCleanup(FileOps& ops, const std::filesystem::path& extraction, std::filesystem::path game_folder,
                 std::uint64_t project)
      : ops_(ops), name_(extraction.filename().string()), game_folder_(std::move(game_folder)), project_(project) {
    auto parent = open_folder_below(game_folder_, extraction.parent_path());
    if (!parent && parent.error() == EINVAL) parent = OpenFolder::open(extraction.parent_path());  // not below it
    if (parent) parent_ = std::move(*parent);
  }
  ~StagingCleanup() { remove(); }
  StagingCleanup(const StagingCleanup&) = delete;
  StagingCleanup& operator=(const StagingCleanup&) = delete;

  // The staged folders moved in: what is left goes now, an intent there or not.
  void remove_moved() {
    project_.reset();
    remove();
  }

  // Removes the folder now, for steps that must come after it; later calls do nothing.
  void remove() {
    if (done_) return;
    done_ = true;
    if (project_ && install_intent_pending(game_folder_, *project_)) return;
    if (whole_) {
      if (staging_.valid()) (void)clear_staging(parent_, name_, staging_, game_folder_, ops_);
      return;
    }
    if (parent_.valid()) (void)ops_.remove_tree_in(parent_, name_);
  }

 private:
  FileOps& ops_;
  OpenFolder parent_;
  std::string name_;
  std::filesystem::path game_folder_;     // for the whole staging folder, or a project's
  bool whole_ = false;                    // the whole staging folder
  OpenFolder staging_;                    // the whole staging folder, opened
  std::optional<std::uint64_t> project_;  // an install's extraction folder
  bool done_ = false;
};

}  // namespace brenmar
