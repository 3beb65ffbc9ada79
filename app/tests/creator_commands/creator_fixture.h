// The ground of the creator tests: a Core whose session is signed in to a local test
// service of its own (fresh releases for every test), an app-data folder, and a game
// folder with a fake WTF tree of creator captures and installed add-ons whose
// CurseForge fingerprints the service knows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "creator/creator_game.h"
#include "json/json_value.h"
#include "state/test_core.h"
#include "testing/service_fixture.h"
#include "testing/temp_dir.h"

namespace brenmar::testing {

// One installed add-on folder: its TOC title and the project the service matches it to
// (none: unknown to CurseForge).
struct InstalledFolder {
  std::string name;
  std::string title;
  std::optional<std::uint64_t> project;
};

// The installed add-ons every test starts with.
std::vector<InstalledFolder> sample_folders();

// A saved-variables file of the creator add-on holding a capture of `version` (2 to 5)
// over the add-ons `addons`, made by `character`.
std::string creator_saved_variables(int version, const std::vector<std::string>& addons,
                                    std::string_view character = "Ann", std::string_view at = "1709294400");

class CreatorTest : public ::testing::Test {
 protected:
  void SetUp() override;

  std::filesystem::path game() const { return dir_.path() / "game"; }
  std::filesystem::path addons() const { return game() / "Interface" / "AddOns"; }
  std::filesystem::path app_data() const { return dir_.path() / "appdata"; }

  // Signs the session in as "admin", "user", or nobody ("").
  void sign_in(std::string_view account);
  // Selects `flavor` with the game folder (none: no folder).
  void select(const GameFlavor& flavor, bool with_folder = true);

  // Writes the capture file of one account.
  void write_capture(std::string_view account, const std::string& saved_variables);
  // Installs a folder with its TOC and tells the service its fingerprint's project.
  void install(const InstalledFolder& folder);
  // Sends the service's fingerprint matches of every installed folder (after a change).
  void serve_fingerprints();
  // Replaces the service's control with the fingerprints and names, `curseforge`
  // members beside them and `extra` top-level members (JSON member texts).
  void control(std::string_view extra, std::string_view curseforge = "");

  // The logged requests whose path begins with `prefix`.
  std::vector<JsonValue> requests_to(std::string_view prefix) const;

  CreatorGame creator_game() const { return {flavor_, with_folder_ ? std::optional(game()) : std::nullopt}; }
  Core& core() { return *harness_.core; }
  TestService& service() { return *service_; }
  std::filesystem::path saved_pack_file() const;
  std::optional<std::string> saved_pack_text() const;

  TempDir dir_;
  std::unique_ptr<TestService> service_;
  CoreHarness harness_;
  const GameFlavor* flavor_ = &retail_flavor();
  bool with_folder_ = true;
  std::vector<InstalledFolder> installed_;
};

}  // namespace brenmar::testing
