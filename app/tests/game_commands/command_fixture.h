// Commands over a test Core: fakes for the platform, a temporary app-data folder
// unless a test asks for none.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_caller.h"
#include "state/test_core.h"
#include "testing/temp_dir.h"

namespace brenmar::testing {

class CommandFixture : public CommandCaller {
 public:
  // With an app-data folder (made) unless `with_app_data` is false; the Wine
  // prefixes are the ones given.
  explicit CommandFixture(bool with_app_data = true, std::vector<std::filesystem::path> wine_prefixes = {})
      : CommandFixture(with_app_data, std::make_shared<FixedWinePrefixes>(std::move(wine_prefixes))) {}
  CommandFixture(bool with_app_data, std::shared_ptr<const WinePrefixList> wine_prefixes) {
    std::optional<std::filesystem::path> app_data;
    if (with_app_data) {
      std::filesystem::create_directories(app_data_folder());
      app_data = app_data_folder();
    }
    CoreParts parts = fake_core_parts(harness, app_data);
    parts.platform.wine_prefixes = std::move(wine_prefixes);
    harness.core = build_core(std::move(parts));
    start(harness.core);
  }

  std::filesystem::path app_data_folder() const { return dir / "app-data"; }
  Core& core() const { return *harness.core; }

  // A flavor folder named `name` under `parent` whose .flavor.info names `code`, with a
  // WTF folder when `played`.
  static std::filesystem::path make_game(const std::filesystem::path& parent, std::string_view name,
                                         std::string_view code, bool played = false) {
    const std::filesystem::path folder = parent / name;
    write_file(folder / ".flavor.info", "Product Flavor!STRING:0\n" + std::string(code) + "\n");
    if (played) std::filesystem::create_directories(folder / "WTF");
    return folder;
  }

  std::string settings_text() const { return read_file(app_data_folder() / "settings.json"); }

  TempDir dir;
  CoreHarness harness;
};

}  // namespace brenmar::testing
