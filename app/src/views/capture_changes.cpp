/*
 * Compares a captured pack (a) with another pack (b, which may be null) and turns the differences
 * into rows and lists to show. mark_capture_content fills one section after another: the captured
 * pack's entries come first, in their own order and marked against their matches, followed by
 * Removed rows for what only b holds. diff_addon_rows makes the shorter summary from the same kind
 * of CaptureDiff. publish_state combines both with the release numbers and channels.
 */
#include "views/capture_changes.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include "game/toc.h"
#include "pack/capture_diff.h"
#include "pack/pack_writer.h"
#include "time/time_text.h"

namespace brenmar {

namespace {

bool holds(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// One common folder is enough, so a group is still recognised after its id or some of its folders
// changed: {A, B} and {B, C} match through B.
bool shares_folder(const PackAddonGroup& x, const PackAddonGroup& y) {
  return std::any_of(x.folders.begin(), x.folders.end(), [&](const std::string& f) { return holds(y.folders, f); });
}

SpecializationSetup setup_of(const CooldownIdentity& c) {
  return {c.class_token, c.specialization, c.name};
}

// An accepted pack's groups always have a folder; a group without one shows its id.
std::string group_title(const PackAddonGroup& group, const TitleLookup& titles) {
  return titles(group.folders.empty() ? group.id : group.folders.front());
}

// The title of the add-on that holds a profile, and that add-on's group id.
std::pair<std::string, std::optional<std::string>> profile_owner(const Pack& pack, const PackProfile& profile,
                                                                 const TitleLookup& titles) {
  // The pack must be the one that holds the profile, because the group is looked up there. Without
  // a group the title comes from the profile's own addon and there is no group id.
  if (const PackAddonGroup* g = find_group_of_addon(pack, profile)) return {group_title(*g, titles), g->id};
  return {titles(profile.addon), std::nullopt};
}

std::optional<std::string> resolution_of(const std::optional<Resolution>& r) {
  if (!r) return std::nullopt;
  return std::string(resolution_text(*r));
}

// "new" when nothing matched or nothing was compared, else "updated" or no mark.
std::optional<EntryMark> mark_of(bool matched, bool first, bool differs) {
  if (!matched || first) return EntryMark::New;
  if (differs) return EntryMark::Updated;
  return std::nullopt;
}

CaptureEntry removed_entry(std::string name) {
  CaptureEntry e;
  e.name = std::move(name);
  e.mark = EntryMark::Removed;
  return e;
}

void mark_addons(const Pack& a, const Pack* b, bool first, const TitleLookup& titles, std::vector<CaptureEntry>& out) {
  const std::vector<std::string> latest = collect_grouped_entry_names(a.groups, b);
  for (const PackAddonGroup& g : a.groups) {
    const PackAddonGroup* match = nullptr;
    if (b != nullptr) {
      // The first overlapping group is the match. If old groups {A} and {B} were merged into {A,
      // B}, the new group is compared with {A} and differs in its folders; neither old group gets
      // a Removed row below, since both overlap the new one.
      auto it = std::find_if(b->groups.begin(), b->groups.end(),
                             [&](const PackAddonGroup& other) { return shares_folder(g, other); });
      if (it != b->groups.end()) match = &*it;
    }
    CaptureEntry e;
    e.name = group_title(g, titles);
    e.key = g.id;
    e.manual = !g.curseforge_project;
    e.interface = g.interface;
    // The arguments are evaluated before mark_of can look at matched, so each read of match needs
    // its own null test. Folders are compared as lists, so another order also counts as a
    // difference, and so does a group id named in latest.
    e.mark = mark_of(
        match != nullptr, first,
        match != nullptr && (match->interface != g.interface || match->folders != g.folders || holds(latest, g.id)));
    out.push_back(std::move(e));
  }
  if (b == nullptr) return;
  for (const PackAddonGroup& old : b->groups) {
    // The overlap test works the same in both directions, so an old group is removed exactly when
    // no captured group shares a folder with it.
    const bool kept =
        std::any_of(a.groups.begin(), a.groups.end(), [&](const PackAddonGroup& g) { return shares_folder(old, g); });
    if (!kept) out.push_back(removed_entry(group_title(old, titles)));
  }
}

bool same_identity(const CooldownLayout& layout, const CooldownIdentity& c) {
  return layout.class_token == c.class_token && layout.specialization == c.specialization && layout.name == c.name;
}

// Unlike the other sections, this one takes its marks from the diff and compares nothing itself,
// so it needs neither b nor first.
void mark_cooldowns(const Pack& a, const CaptureDiff& diff, std::vector<CaptureEntry>& out) {
  auto listed = [](const std::vector<CooldownIdentity>& list, const CooldownLayout& layout) {
    return std::any_of(list.begin(), list.end(), [&](const CooldownIdentity& c) { return same_identity(layout, c); });
  };
  for (const CooldownLayout& layout : a.cooldowns) {
    CaptureEntry e;
    e.setup = SpecializationSetup{layout.class_token, layout.specialization, layout.name};
    // Added is tested before changed, so a layout listed in both is New; one listed in neither has
    // no mark.
    if (listed(diff.cooldownsAdded, layout)) {
      e.mark = EntryMark::New;
    } else if (listed(diff.cooldownsChanged, layout)) {
      e.mark = EntryMark::Updated;
    }
    out.push_back(std::move(e));
  }
  for (const CooldownIdentity& c : diff.cooldownsRemoved) {
    // The name stays empty because cooldown rows are identified by their setup, as in the loop
    // above.
    CaptureEntry e = removed_entry("");
    e.setup = setup_of(c);
    out.push_back(std::move(e));
  }
}

void mark_profiles(const Pack& a, const Pack* b, bool first, const TitleLookup& titles,
                   std::vector<CaptureEntry>& out) {
  // Keeps the order of b->profiles, so an index into one is valid for the other. The match below
  // and the removal loop both rely on this.
  std::vector<std::string> old_ids;
  if (b != nullptr) {
    for (const PackProfile& q : b->profiles) old_ids.push_back(profile_id(*b, q));
  }
  std::vector<std::string> new_ids;
  for (const PackProfile& p : a.profiles) {
    new_ids.push_back(profile_id(a, p));
    auto at = std::find(old_ids.begin(), old_ids.end(), new_ids.back());
    // A hit at position 2 of old_ids gives b->profiles[2]. With a null b the list is empty, the
    // search ends at end() and b is not touched.
    const PackProfile* match =
        at == old_ids.end() ? nullptr : &b->profiles[static_cast<std::size_t>(at - old_ids.begin())];
    CaptureEntry e;
    e.name = p.source;
    e.key = new_ids.back();
    std::tie(e.owner, e.addon) = profile_owner(a, p, titles);
    e.resolution = resolution_of(p.resolution);
    e.pasted = p.pasted_at.has_value();
    // Only the source and the import text decide between Updated and no mark; the pasted flag is
    // shown but not compared.
    e.mark =
        mark_of(match != nullptr, first, match != nullptr && (match->source != p.source || match->import != p.import));
    out.push_back(std::move(e));
  }
  if (b == nullptr) return;
  for (std::size_t i = 0; i < b->profiles.size(); ++i) {
    if (holds(new_ids, old_ids[i])) continue;
    const PackProfile& q = b->profiles[i];
    CaptureEntry e = removed_entry(q.source);
    // Looked up in b, where the profile still exists. Only the title is kept, so a removed row
    // carries no group id.
    e.owner = profile_owner(*b, q, titles).first;
    e.resolution = resolution_of(q.resolution);
    out.push_back(std::move(e));
  }
}

// Layouts are matched by resolution alone. A layout with another source for the same resolution is
// therefore one Updated row, not a Removed and a New one.
void mark_edit_mode(const Pack& a, const Pack* b, bool first, std::vector<CaptureEntry>& out) {
  // Accepts a null pack, so the first loop needs no separate case for a missing b.
  auto find_layout = [](const Pack* pack, Resolution r) -> const PackLayout* {
    if (pack == nullptr) return nullptr;
    auto it = std::find_if(pack->layouts.begin(), pack->layouts.end(),
                           [&](const PackLayout& l) { return l.resolution == r; });
    return it == pack->layouts.end() ? nullptr : &*it;
  };
  for (const PackLayout& layout : a.layouts) {
    const PackLayout* match = find_layout(b, layout.resolution);
    CaptureEntry e;
    e.name = layout.source;
    e.resolution = std::string(resolution_text(layout.resolution));
    e.mark = mark_of(match != nullptr, first,
                     match != nullptr && (match->source != layout.source || match->import != layout.import));
    out.push_back(std::move(e));
  }
  if (b == nullptr) return;
  for (const PackLayout& old : b->layouts) {
    if (find_layout(&a, old.resolution) != nullptr) continue;
    CaptureEntry e = removed_entry(old.source);
    e.resolution = std::string(resolution_text(old.resolution));
    out.push_back(std::move(e));
  }
}

// Keeps a missing module list apart from an empty one: a missing list in the capture gives no row,
// or a Removed row if b has a list, while an empty list gives a row that reads "All on".
void mark_modules(const Pack& a, const Pack* b, bool first, const TitleLookup& titles, std::vector<CaptureEntry>& out) {
  const std::optional<std::vector<std::string>>* old = b != nullptr ? &b->modules_off : nullptr;
  if (!a.modules_off) {
    if (old != nullptr && *old) out.push_back(modules_row(**old, EntryMark::Removed, titles));
    return;
  }
  const bool matched = old != nullptr && old->has_value();
  // matched guards both dereferences of old: the pointer to b's member and the optional behind it.
  // The lists are compared in order, so the same modules in another order count as Updated.
  out.push_back(modules_row(*a.modules_off, mark_of(matched, first, matched && **old != *a.modules_off), titles));
}

}  // namespace

std::vector<std::string> titles_of(std::span<const std::string> names, const TitleLookup& titles) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.push_back(titles(n));
  return out;
}

std::vector<SpecializationSetup> setups_of(std::span<const CooldownIdentity> list) {
  std::vector<SpecializationSetup> out;
  out.reserve(list.size());
  for (const CooldownIdentity& c : list) out.push_back(setup_of(c));
  return out;
}

CaptureChanges changes_of(const CaptureDiff& diff, const TitleLookup& titles) {
  CaptureChanges c;
  c.first = diff.first;
  c.addons_added = titles_of(diff.addonsAdded, titles);
  c.addons_removed = titles_of(diff.addonsRemoved, titles);
  c.profile = diff.profile;
  c.edit_mode = diff.editMode;
  c.modules = diff.modules;
  c.cooldowns_added = setups_of(diff.cooldownsAdded);
  c.cooldowns_changed = setups_of(diff.cooldownsChanged);
  c.cooldowns_removed = setups_of(diff.cooldownsRemoved);
  return c;
}

TitleLookup toc_titles_of(std::filesystem::path game_folder) {
  // The lookup owns its copy of the folder path and can outlive the caller's. Nothing is cached
  // here; each call asks toc_title_or_folder again.
  return [folder = std::move(game_folder)](std::string_view name) { return toc_title_or_folder(folder, name); };
}

TitleLookup names_as_titles() {
  return [](std::string_view name) { return std::string(name); };
}

CaptureChanges diff_addon_rows(const Pack& a, const Pack* b, std::span<const std::string> excluded,
                               const TitleLookup& titles) {
  CaptureChanges c = changes_of(compare_capture_with_pack(a, b), titles);
  c.addons_latest = titles_of(collect_grouped_entry_names(a.groups, b), titles);
  std::vector<std::string> manual = collect_entry_names(a.groups);
  // Filtered while the entries are still raw names, since excluded holds those and not titles.
  std::erase_if(manual, [&](const std::string& id) { return holds(excluded, id); });
  c.manual = titles_of(manual, titles);
  return c;
}

CaptureEntry modules_row(std::span<const std::string> modules_off, std::optional<EntryMark> mark,
                         const TitleLookup& titles) {
  CaptureEntry e;
  e.name = "DornwickUI modules";
  e.mark = mark;
  // Two modules with the titles X and Y give "Off: X, Y"; the separator goes before each title
  // except the first.
  std::string detail = modules_off.empty() ? "All on" : "Off: ";
  for (std::size_t i = 0; i < modules_off.size(); ++i) {
    if (i > 0) detail += ", ";
    detail += titles(modules_off[i]);
  }
  e.detail = std::move(detail);
  return e;
}

CaptureContent mark_capture_content(const Pack& a, const Pack* b, const TitleLookup& titles) {
  const CaptureDiff diff = compare_capture_with_pack(a, b);
  // A null b also counts as a first capture, so the sections that take first mark their captured
  // entries New.
  const bool first = diff.first || b == nullptr;
  CaptureContent content;
  mark_addons(a, b, first, titles, content.addons);
  mark_cooldowns(a, diff, content.cooldowns);
  mark_profiles(a, b, first, titles, content.profiles);
  mark_edit_mode(a, b, first, content.edit_mode);
  mark_modules(a, b, first, titles, content.modules);
  return content;
}

std::optional<std::int64_t> pack_saved_at(const Pack& pack) {
  return parse_rfc3339_utc(pack.created_at);
}

PublishState publish_state(ReleaseList releases, const Pack* newest_pack, const Pack* saved,
                           const TitleLookup& titles) {
  PublishState state;
  // No list is not the same as an empty one. Without a list the saved pack is not compared and
  // only unreachable is set; an empty list goes on and ends with next at 1.
  if (!releases) {
    state.unreachable = true;
    return state;
  }
  if (saved != nullptr) {
    state.saved_at = pack_saved_at(*saved);
    state.content = mark_capture_content(*saved, newest_pack, titles);
    // Nothing is excluded here, so manual keeps all the names that collect_entry_names returns.
    state.changes = diff_addon_rows(*saved, newest_pack, {}, titles);
  }
  auto as_release = [](const AdminRelease& r) { return Release{r.number, r.published_at}; };
  auto on = [](const AdminRelease& r, Channel c) {
    return std::find(r.channels.begin(), r.channels.end(), c) != r.channels.end();
  };
  // The highest number wins; of equal numbers the first listed.
  auto keep_highest = [&](std::optional<Release>& slot, const AdminRelease& r) {
    if (!slot || r.number > slot->number) slot = as_release(r);
  };
  for (const AdminRelease& r : *releases) {
    keep_highest(state.newest, r);
    if (on(r, Channel::Stable)) keep_highest(state.stable, r);
    if (on(r, Channel::Beta)) keep_highest(state.beta, r);
    // Being on Beta does not keep a release out of earlier; only being on Stable now does. The
    // order of the release list is kept.
    if (r.been_on_stable && !on(r, Channel::Stable)) state.earlier.push_back(as_release(r));
  }
  state.next = 1;
  if (state.newest) {
    const std::int64_t n = state.newest->number;
    // After release 7 the next number is 8. At the largest value it stays the same, because adding
    // 1 would overflow a signed integer, which is undefined.
    state.next = n == std::numeric_limits<std::int64_t>::max() ? n : n + 1;
  }
  return state;
}

}  // namespace brenmar
