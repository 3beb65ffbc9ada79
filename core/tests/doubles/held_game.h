// A game folder taken for one call of a test, as a run takes it, through the real file
// system (so that a test's fault double sees only the call's own operations).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "addons/game_folder.h"
#include "files/file_ops.h"

namespace brenmar::testing {

inline GameFolderHandle held_game(const std::filesystem::path& game, const FileNameRules& rules) {
  SystemFileOps system;
  auto taken = GameFolderHandle::take(game, rules, system);
  if (!taken) ADD_FAILURE() << "the game folder cannot be taken: " << folder_error_name(taken.error().kind);
  return std::move(taken.value());
}

// The open folder at `path`; a test fails when it cannot be opened.
inline OpenFolder opened(const std::filesystem::path& path) {
  auto folder = OpenFolder::open(path);
  if (!folder) ADD_FAILURE() << "cannot open " << path;
  return std::move(folder.value());
}

}  // namespace brenmar::testing
