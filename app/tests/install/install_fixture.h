// A Core over fakes with a game folder and an app-data folder on disk, a signed-in
// session, and a service that serves CurseForge archives built in the test: the
// ground for the install work's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addons/addon_fixture.h"
#include "doubles/faulty_file_ops.h"
#include "doubles/held_game.h"
#include "doubles/small_disk_ops.h"
#include "install/forwarding_ops.h"
#include "install/stopped_installs.h"
#include "settings/settings_accessors.h"
#include "state/test_core.h"

namespace brenmar::testing {

// What the service answers for one CurseForge file.
struct ServedFile {
  std::uint16_t status = 200;
  std::string body;  // the archive for 200; the answer text otherwise
};

class InstallTest : public ::testing::Test {
 public:
  std::filesystem::path game() const { return dir_.path() / "game"; }
  std::filesystem::path addons() const { return game() / "Interface" / "AddOns"; }
  std::filesystem::path app_data() const { return dir_.path() / "appdata"; }

  // The game folder taken as a run takes it (what stopped runs left is settled), for
  // one call; the one taken before is given up first.
  GameFolderHandle& held_game() {
    held_.reset();
    auto taken = take_game_folder(core(), game());
    EXPECT_TRUE(taken.has_value()) << (taken ? "" : taken.error().code());
    if (!taken) taken = HeldGameFolder{testing::held_game(game(), core().session.file_name_rules()), false};
    held_.emplace(std::move(taken->game));
    return *held_;
  }

  void SetUp() override {
    std::filesystem::create_directories(addons());
    std::filesystem::create_directories(app_data());
    CoreParts parts = fake_core_parts(h_, app_data(), std::make_unique<ForwardingOps>(ops_));
    parts.platform.folder_watcher = folder_watcher();
    h_.core = build_core(std::move(parts));
    confirm(h_.core->session);
    h_.transport->answer = [this](const ScriptedTransport::Sent& sent) { return answer(sent); };
    h_.core->selected_game.set(&retail_flavor());
  }

  Core& core() { return *h_.core; }

  // The watcher of the game's folders the Core gets; none reads them for every view.
  virtual std::unique_ptr<FolderWatcher> folder_watcher() { return nullptr; }

  // Makes game() the retail game's stored folder, as the game commands store it.
  void store_game_folder() {
    write_file(game() / ".flavor.info", "Product Flavor!STRING:0\nwow\n");
    ASSERT_TRUE(settings_set_game_folder(*core().settings, retail_flavor(), game().string()).has_value());
  }

  // Keeps `pack` as the plan of the current channel, valid for an hour.
  void keep_plan(Pack pack, std::int64_t release = 7) {
    PlanSnapshot snapshot;
    snapshot.pack = std::move(pack);
    snapshot.release = release;
    snapshot.expires_at = h_.clock->now_ms() + 3'600'000;
    core().plan_snapshot.set(std::move(snapshot));
    core().plan_reuse.set(PlanReuse{false, h_.clock->now_ms() + 3'600'000});
  }

  // A pack group of one folder with a CurseForge project.
  static PackAddonGroup group(std::string key, std::uint64_t project, std::vector<std::string> folders = {}) {
    if (folders.empty()) folders.push_back(key);
    return PackAddonGroup{project, std::move(key), std::move(folders), std::nullopt, false};
  }

  // Serves `files` as file `file` of `project` and makes it the newest file kept.
  InstallableFile offer(std::uint64_t project, std::uint64_t file, const FileSet& files) {
    std::vector<std::string> names;
    for (const auto& [path, data] : files) {
      const std::string top = path.substr(0, path.find('/'));
      if (std::find(names.begin(), names.end(), top) == names.end()) names.push_back(top);
    }
    const std::string archive = zip_of(files);
    InstallableFile release;
    const std::filesystem::path reference = dir_.path() / "reference";
    std::filesystem::remove_all(reference);
    for (const auto& [path, data] : files) write_file(reference / path, data);
    for (const std::string& name : names) {
      release.modules.push_back({name, addon_folder_fingerprint(reference / name, name).value_or(0)});
    }
    std::filesystem::remove_all(reference);
    release.version = "v" + std::to_string(file);
    release.file = file;
    release.size = archive.size();
    served_[file_path(project, file)] = ServedFile{200, archive};
    core().curseforge_latest.lock()->insert_or_assign(project, release);
    return release;
  }

  void serve(std::uint64_t project, std::uint64_t file, ServedFile answer) {
    served_[file_path(project, file)] = std::move(answer);
  }

  // Runs before each answer of a file download.
  std::function<void(const std::string& path)> during_download;

  static std::string file_path(std::uint64_t project, std::uint64_t file) {
    return "/v1/curseforge/files/" + std::to_string(project) + "/" + std::to_string(file);
  }

  int downloads() const {
    int n = 0;
    for (const auto& sent : h_.transport->sent()) n += sent.download ? 1 : 0;
    return n;
  }

  FaultyFileOps& ops() { return ops_; }
  // The disk under the game and app-data folders, unlimited unless a test sets it.
  SmallDiskOps& disk() { return disk_; }

 private:
  TransportResult answer(const ScriptedTransport::Sent& sent) {
    const std::string path = sent.address.substr(0, sent.address.find('?'));
    for (const auto& [served_path, file] : served_) {
      if (path.ends_with(served_path)) {
        if (during_download) during_download(served_path);
        return reply(file.status, file.body);
      }
    }
    return reply(404);
  }

  TempDir dir_;
  SystemFileOps system_;
  SmallDiskOps disk_{system_, dir_.path()};
  FaultyFileOps ops_{disk_};
  std::map<std::string, ServedFile> served_;
  std::optional<GameFolderHandle> held_;

 protected:
  CoreHarness h_;
};

}  // namespace brenmar::testing
