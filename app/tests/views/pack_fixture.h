// Small packs for the change-summary and creator-view tests, built member by member so
// that each case shows only what it is about.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "views/capture_changes.h"

namespace brenmar::testing_packs {

// A pack of the forever flavor with the given groups; its add-on folders are the
// groups' folders in order.
struct PackFixture {
  Pack pack;

  PackFixture& group(std::string id, std::vector<std::string> folders, std::optional<std::uint64_t> project = {},
                     bool interface = false) {
    for (const auto& f : folders) pack.addon_folders.push_back(f);
    pack.groups.push_back({project, std::move(id), std::move(folders), std::nullopt, interface});
    return *this;
  }
  PackFixture& profile(std::string id, std::string addon, std::string name, std::string import,
                       std::optional<Resolution> resolution = {}, std::optional<std::int64_t> pasted_at = {}) {
    pack.profiles.push_back({pasted_at, std::move(id), addon, name, import, std::nullopt, resolution});
    pack.captured_profiles.push_back({std::move(addon), resolution, std::move(name), std::move(import)});
    return *this;
  }
  PackFixture& layout(Resolution resolution, std::string name, std::string import) {
    pack.layouts.push_back({resolution, std::move(name), std::move(import)});
    return *this;
  }
  PackFixture& cooldown(std::string id, std::string class_token, std::optional<std::uint64_t> specialization,
                        std::string name, std::string import) {
    pack.cooldowns.push_back({specialization, name, id, class_token, 1});
    pack.cooldown_contents.push_back(
        {specialization, std::move(name), std::move(id), std::move(class_token), std::move(import), 0, std::nullopt});
    return *this;
  }
  PackFixture& modules(std::vector<std::string> off) {
    pack.modules_off = std::move(off);
    return *this;
  }
  PackFixture& created(std::string at) {
    pack.created_at = std::move(at);
    return *this;
  }
};

// Titles that show the lookup was used: "Title of <name>".
inline TitleLookup marked_titles() {
  return [](std::string_view name) { return "Title of " + std::string(name); };
}

}  // namespace brenmar::testing_packs
