// A game folder with an app-data download folder, archives built in the test, and
// fetch functions that deliver them, for the install tests of the addons module.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "addons/folder_walks.h"
#include "addons/install_archive.h"
#include "addons/installed_record.h"
#include "archive/test_tree.h"
#include "archive/test_zip.h"
#include "curseforge/fingerprint.h"
#include "doubles/faulty_file_ops.h"
#include "doubles/held_game.h"
#include "file_names/file_name_rules.h"
#include "hash/sha256.h"
#include "testing/temp_dir.h"

namespace brenmar::testing {

inline constexpr std::int64_t kNow = 1735787045'000;  // 2025-01-02T03:04:05Z
inline constexpr char kBackupStamp[] = "20250102T030405Z";

// The record of `game_folder` made to hold `entries`, as the program changes it.
inline std::expected<void, FolderError> set_installed_record(const std::filesystem::path& game_folder,
                                                             const InstalledRecord& entries,
                                                             const FileNameRules& rules) {
  SystemFileOps ops;
  return change_installed_record(game_folder, rules, ops, [&](InstalledRecord& record) { record = entries; });
}

// Relative path to content; the first part of each path is the add-on folder.
using FileSet = std::map<std::string, std::string>;

// An add-on folder with a TOC that lists one code file, so that its fingerprint
// depends on both.
inline FileSet addon_files(const std::string& folder, const std::string& code) {
  return {{folder + "/" + folder + ".toc", "## Title: " + folder + "\n## Version: 1\ncode.lua\n"},
          {folder + "/code.lua", code},
          {folder + "/Libs/extra.txt", "not counted"}};
}

inline FileSet merged(FileSet a, const FileSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

inline std::string zip_of(const FileSet& files) {
  std::vector<TestZipEntry> entries;
  for (const auto& [path, data] : files) entries.push_back(file_entry(path, data));
  return build_zip(entries);
}

class AddonInstallTest : public ::testing::Test {
 public:
  std::filesystem::path game() const { return dir_ / "game"; }
  std::filesystem::path addons() const { return game() / "Interface" / "AddOns"; }
  std::filesystem::path downloads() const { return dir_ / "appdata" / "staging"; }
  std::filesystem::path backups() const { return game() / ".brenmar-ui" / "backups"; }
  std::filesystem::path record_path() const { return game() / ".brenmar-ui" / "installed.json"; }

  void SetUp() override { fresh_game(); }

  // An empty game folder, as a new installation has, taken once as a run takes it
  // (its work folder and lock file made).
  void fresh_game() {
    held_.reset();
    std::filesystem::remove_all(game());
    std::filesystem::create_directories(game());
    (void)testing::held_game(game(), rules_);
  }

  // The game folder is taken afresh for each context, as each run takes it.
  ArchiveInstallContext context() {
    held_.reset();
    held_.emplace(testing::held_game(game(), rules_));
    return ArchiveInstallContext{*held_, downloads(), rules_, ops_, kNow};
  }

  // Writes files below `root`.
  static void put(const std::filesystem::path& root, const FileSet& files) {
    for (const auto& [path, data] : files) write_file(root / path, data);
  }

  // The module list of the named folders of `files`, with their real fingerprints.
  std::vector<CurseForgeModule> modules_of(const FileSet& files, const std::vector<std::string>& names) {
    const std::filesystem::path reference = dir_ / "reference";
    std::filesystem::remove_all(reference);
    put(reference, files);
    std::vector<CurseForgeModule> modules;
    for (const std::string& name : names) {
      auto fingerprint = addon_folder_fingerprint(reference / name, name);
      EXPECT_TRUE(fingerprint) << name;
      modules.push_back({name, fingerprint.value_or(0)});
    }
    std::filesystem::remove_all(reference);
    return modules;
  }

  // A release of `files` whose modules are the named folders (every top folder when
  // `names` is empty), and its archive.
  InstallableFile release_of(const FileSet& files, std::uint64_t file, std::vector<std::string> names = {}) {
    if (names.empty()) {
      for (const auto& [path, data] : files) {
        const std::string top = path.substr(0, path.find('/'));
        if (std::find(names.begin(), names.end(), top) == names.end()) names.push_back(top);
      }
    }
    archive_ = zip_of(files);
    InstallableFile release;
    release.modules = modules_of(files, names);
    release.version = "v" + std::to_string(file);
    release.file = file;
    release.size = archive_.size();
    return release;
  }

  // A fetch that writes `archive_` in chunks and answers downloaded; it counts calls.
  ArchiveFetch fetch_archive() {
    return [this](std::uint64_t, std::uint64_t, ByteSink& sink) {
      ++fetches_;
      for (std::size_t at = 0; at < archive_.size(); at += chunk_) {
        const std::string_view chunk = std::string_view(archive_).substr(at, chunk_);
        if (!sink.write(as_bytes(chunk))) return DownloadOutcome::failed();
      }
      return DownloadOutcome::downloaded();
    };
  }

  // The record entry an install of `files` by `release` would write, from the disk.
  InstalledAddon entry_on_disk(std::uint64_t project, const InstallableFile& release,
                               const std::vector<std::string>& folders) {
    InstalledAddon entry{project, release.file, sha256_hex(archive_), archive_.size(), folders, {}, release.version};
    auto walked = walk_folder_files(addons(), folders);
    EXPECT_TRUE(walked);
    if (walked) {
      for (const auto& f : *walked) {
        entry.files.push_back({f.relative_path, f.size, *sha256_file_hex(f.full_path), f.modified});
      }
    }
    return entry;
  }

  std::vector<std::string> backup_names() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(backups(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      names.push_back(it->path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  bool download_folder_empty() const {
    std::error_code ec;
    return !std::filesystem::exists(downloads()) || std::filesystem::is_empty(downloads(), ec);
  }

  TempDir dir_;
  WindowsFileNameRules rules_;
  SystemFileOps system_;
  FaultyFileOps ops_{system_};
  std::string archive_;
  std::size_t chunk_ = 1 << 20;
  int fetches_ = 0;
  std::optional<GameFolderHandle> held_;
};

}  // namespace brenmar::testing
