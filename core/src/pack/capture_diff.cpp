/*
 * Sets a capture, or a pack viewed as one, against the saved pack and sorts the differences into
 * lists and flags. Every overload first reduces its argument to a CaptureRecord of borrowed views,
 * so captures and packs go through the same comparison. Add-ons are matched by name and cooldown
 * layouts by id, while profiles and edit-mode layouts are compared as whole sequences.
 */
#include "pack/capture_diff.h"

#include <algorithm>

namespace brenmar {
namespace {

template <class Range>
bool holds(const Range& texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

CooldownIdentity identity_of(const CapturedCooldown& c) {
  return {c.id, c.class_token, c.specialization, c.name};
}

}  // namespace

CaptureRecord capture_record(const CreatorCapture& capture) {
  return {capture.addons, capture.profiles, capture.layouts, capture.cooldowns, &capture.modules, capture.flavor};
}

CaptureRecord capture_record(const Pack& pack) {
  return {pack.addon_folders,     pack.captured_profiles, pack.layouts,
          pack.cooldown_contents, &pack.modules_off,      pack.flavor};
}

CaptureDiff compare_capture_with_pack(const CaptureRecord& a, const Pack* saved) {
  CaptureDiff diff;
  // A default CaptureRecord has a null `modules`, so the pointer is tested before the optional.
  // The double dereference further down relies on this flag.
  const bool has_modules = a.modules != nullptr && a.modules->has_value();
  if (saved == nullptr) {
    diff.addonsAdded.assign(a.addons.begin(), a.addons.end());
    diff.cooldownsAdded = cooldown_identities_of_capture(a.cooldowns);
    diff.first = true;
    diff.profile = !a.profiles.empty();
    diff.editMode = true;
    diff.modules = has_modules;
    return diff;
  }
  for (const std::string& name : a.addons) {
    if (!holds(saved->addon_folders, name)) diff.addonsAdded.push_back(name);
  }
  for (const std::string& name : saved->addon_folders) {
    if (!holds(a.addons, name)) diff.addonsRemoved.push_back(name);
  }
  // The walk covers the captured layouts and the layouts the saved pack lists, one entry per id,
  // so an id lands in at most one of the three lists. A listed layout without content on either
  // side gives no entry. `a.flavor` must not be null here, as it decides the order.
  for (const CooldownIdentity& identity :
       collect_cooldown_identities(a.cooldowns, std::span<const Pack>(saved, 1), *a.flavor)) {
    const CapturedCooldown* s = find_cooldown_content(*saved, identity.id);
    const CapturedCooldown* c = first_cooldown_content(a.cooldowns, identity.id);
    if (s != nullptr && c != nullptr) {
      if (s->import != c->import || s->tree != c->tree) diff.cooldownsChanged.push_back(identity);
    } else if (s != nullptr) {
      diff.cooldownsRemoved.push_back(identity);
    } else if (c != nullptr) {
      diff.cooldownsAdded.push_back(identity);
    }
  }
  // Order counts: the same profiles in another sequence are reported as a change.
  diff.profile = !std::ranges::equal(a.profiles, saved->captured_profiles);
  diff.editMode = !std::ranges::equal(a.layouts, saved->layouts);
  // A list that is present but empty still differs from an absent one.
  if (has_modules != saved->modules_off.has_value()) {
    diff.modules = true;
  } else if (has_modules) {
    diff.modules = **a.modules != *saved->modules_off;
  }
  return diff;
}

CaptureDiff compare_capture_with_pack(const CreatorCapture& capture, const Pack* saved) {
  return compare_capture_with_pack(capture_record(capture), saved);
}

CaptureDiff compare_capture_with_pack(const Pack& pack, const Pack* saved) {
  return compare_capture_with_pack(capture_record(pack), saved);
}

std::vector<std::string> collect_entry_names(std::span<const PackAddonGroup> groups) {
  std::vector<std::string> names;
  for (const PackAddonGroup& group : groups) {
    if (!group.curseforge_project) names.push_back(group.id);
  }
  return names;
}

std::vector<std::string> collect_grouped_entry_names(std::span<const PackAddonGroup> groups, const Pack* saved) {
  std::vector<std::string> names;
  if (saved == nullptr) return names;
  for (const PackAddonGroup& group : groups) {
    if (!group.curseforge_project) continue;
    // One shared folder is enough. A project group with folders A and B is named when the saved
    // pack has a group without a project that holds only B.
    bool was_manual = std::any_of(saved->groups.begin(), saved->groups.end(), [&](const PackAddonGroup& s) {
      return !s.curseforge_project && std::any_of(group.folders.begin(), group.folders.end(),
                                                  [&](const std::string& f) { return holds(s.folders, f); });
    });
    if (was_manual) names.push_back(group.id);
  }
  return names;
}

std::vector<CooldownIdentity> cooldown_identities_of_capture(std::span<const CapturedCooldown> cooldowns) {
  std::vector<CooldownIdentity> identities;
  identities.reserve(cooldowns.size());
  for (const CapturedCooldown& c : cooldowns) identities.push_back(identity_of(c));
  return identities;
}

}  // namespace brenmar
