// Capture comparison rows: what would change if a capture were saved now.
//
// compare_capture_with_pack sets a capture (or the capture-shaped record of a pack,
// for the pack-against-pack summaries) against the saved pack of its flavor, or
// against nothing when no pack is saved yet: add-ons added and removed, cooldown-manager
// layouts added, changed and removed, and whether the profiles, the edit-mode layouts
// or the switched-off modules changed. The view builders turn the result into rows and
// summaries. Everything here is pure.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/flavor.h"
#include "pack/capture.h"
#include "pack/pack.h"
#include "pack/pack_edit.h"

namespace brenmar {

// The capture-shaped record that is compared: borrowed from a CreatorCapture or a Pack,
// which must outlive it.
struct CaptureRecord {
  std::span<const std::string> addons;
  std::span<const CapturedProfile> profiles;
  std::span<const CapturedLayout> layouts;
  std::span<const CapturedCooldown> cooldowns;  // the layouts' contents
  const std::optional<std::vector<std::string>>* modules = nullptr;
  const GameFlavor* flavor = nullptr;
};

// A capture's own members.
CaptureRecord capture_record(const CreatorCapture& capture);
// A pack's addon_folders, captured_profiles, layouts, cooldown_contents, modules_off
// and flavor.
CaptureRecord capture_record(const Pack& pack);

struct CaptureDiff {
  std::vector<std::string> addonsAdded;    // in capture order
  std::vector<std::string> addonsRemoved;  // in the saved pack's order
  // Identities whose content only the capture holds, both hold with another import
  // or talent tree, or only the saved pack holds; in cooldown order.
  std::vector<CooldownIdentity> cooldownsAdded;
  std::vector<CooldownIdentity> cooldownsChanged;
  std::vector<CooldownIdentity> cooldownsRemoved;
  bool first = false;     // there is no saved pack
  bool profile = false;   // the captured profiles differ
  bool editMode = false;  // the edit-mode layouts differ
  bool modules = false;   // the module lists differ (one absent counts)
  friend bool operator==(const CaptureDiff&, const CaptureDiff&) = default;
};

// `a` against `saved`. Without a saved pack every add-on and every captured cooldown
// layout is added, `profile` is set when there are profiles, `editMode` always, and
// `modules` when there is a module list.
CaptureDiff compare_capture_with_pack(const CaptureRecord& a, const Pack* saved);
CaptureDiff compare_capture_with_pack(const CreatorCapture& capture, const Pack* saved);
CaptureDiff compare_capture_with_pack(const Pack& pack, const Pack* saved);

// The ids of the groups without a CurseForge project (installed by hand), in order.
std::vector<std::string> collect_entry_names(std::span<const PackAddonGroup> groups);

// The ids of the groups with a CurseForge project that share a folder with a group of
// the saved pack that has none, in order; empty without a saved pack.
std::vector<std::string> collect_grouped_entry_names(std::span<const PackAddonGroup> groups, const Pack* saved);

// The identities of the captured cooldown layouts, in capture order.
std::vector<CooldownIdentity> cooldown_identities_of_capture(std::span<const CapturedCooldown> cooldowns);

}  // namespace brenmar
