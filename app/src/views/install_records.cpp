/*
 * Writes the install view and its parts as JSON from a single member list per record. Each
 * reply_members template names the keys once, and the output passed in decides the form: ReplyTree
 * builds a JsonValue for nesting in other replies, ReplyText writes the text directly. The view is
 * reread often, so InstallViewTexts keeps the last view with its text and writes again only when
 * the view differs.
 */
#include "views/install_records.h"

#include <utility>

namespace brenmar {

// Each record's members in the order the page reads them, for both of its forms (see
// ReplyTree in views/reply_json.h). In the records' own namespace, where the forms
// find them.

template <class Out>
void reply_members(Out& out, const AddonFailure& failure) {
  out.text("cause", failure.cause);
  out.integer("code", failure.code);
  out.flag("kept", failure.kept);
}

template <class Out>
void reply_members(Out& out, const UpdaterInfo& updater) {
  out.text("id", updater.id);
  out.text("name", updater.name);
  out.text("site", updater.site);
  out.flag("confirmed", updater.confirmed);
}

template <class Out>
void reply_members(Out& out, const InstallProgress& progress) {
  out.count("done", progress.done);
  out.count("total", progress.total);
  out.text("key", progress.key);
  // Copied into an optional of the 64-bit type the counts use. An unset percent stays unset, so it
  // remains distinct from a real 0.
  std::optional<std::uint64_t> percent;
  if (progress.percent) percent = *progress.percent;
  out.count("percent", percent);
}

template <class Out>
void reply_members(Out& out, const Release& release) {
  out.integer("number", release.number);
  out.integer("publishedAt", release.published_at);
}

// The order of these calls is the order of the members in the output. A field added to the row
// reaches the page only if it gets a call here, and both forms then pick it up.
template <class Out>
void reply_members(Out& out, const AddonRow& row) {
  out.text("key", row.key);
  out.text("name", row.name);
  out.flag("profile", row.profile);
  out.flag("interface", row.interface);
  out.flag("selected", row.selected);
  out.flag("new", row.is_new);
  out.text("status", addon_status_word(row.status));
  out.flag("distributionOff", row.distribution_off);
  out.optional_text("installedVersion", row.installed_version);
  out.optional_text("latestVersion", row.latest_version);
  out.flag("beta", row.beta);
  out.flag("hasPage", row.has_page);
  out.flag("onDisk", row.on_disk);
  out.record("failure", row.failure);
  out.optional_text("profileWarning", row.profile_warning);
  out.optional_text("updatedBy", row.updated_by);
  out.texts("able", row.able);
}

template <class Out>
void reply_members(Out& out, const PackView& pack) {
  out.text("id", pack.id);
  out.integer("savedAt", pack.saved_at);
  out.records("addons", pack.addons);
}

// Nested records such as the pack, the updater and the release are handed to the output, which
// finds their own reply_members. States are written as words, so the page does not depend on
// enumerator values.
template <class Out>
void reply_members(Out& out, const InstallView& view) {
  out.text("game", view.game);
  out.text("state", install_state_word(view.state));
  out.record("pack", view.pack);
  out.integer("installedAt", view.installed_at);
  out.record("updater", view.updater);
  out.records("updaters", view.updaters);
  out.record("progress", view.progress);
  out.record("release", view.release);
  out.integer("checkedAt", view.checked_at);
  out.optional_text("drive", view.drive);
  out.flag("automatic", view.automatic);
  out.text("brenmar", own_addon_word(view.brenmar));
  out.count("brenmarVersion", view.brenmar_version);
  out.count("brenmarBuild", view.brenmar_build);
  out.optional_text("toLoad", view.to_load);
  out.flag("apply", view.apply);
  out.flag("gameOpen", view.game_open);
  out.flag("unchecked", view.unchecked);
  out.flag("setup", view.setup);
  out.flag("newSetup", view.new_setup);
  out.flag("recordKeptAside", view.record_kept_aside);
}

JsonValue reply_json(const AddonFailure& failure) {
  return ReplyTree::tree_of(failure);
}

JsonValue reply_json(const UpdaterInfo& updater) {
  return ReplyTree::tree_of(updater);
}

JsonValue reply_json(const InstallProgress& progress) {
  return ReplyTree::tree_of(progress);
}

// The tree form lets a release sit inside other replies, such as the newest, stable and beta
// releases of the publishing state.
JsonValue reply_json(const Release& release) {
  return ReplyTree::tree_of(release);
}

JsonValue reply_json(const AddonRow& row) {
  return ReplyTree::tree_of(row);
}

JsonValue reply_json(const PackView& pack) {
  return ReplyTree::tree_of(pack);
}

// Used where the view is part of a larger reply, such as the "kept" form of a folder choice;
// install_view_to_json writes the same members as text.
JsonValue reply_json(const InstallView& view) {
  return ReplyTree::tree_of(view);
}

std::string install_view_to_json(const InstallView& view) {
  // Written straight as text: the page rereads this reply every few seconds. About this
  // many bytes a row.
  const std::size_t rows = view.pack ? view.pack->addons.size() : 0;
  // The second argument is a size estimate from the row count: 1024 without a pack, 4224 for a
  // pack of 10 add-ons.
  return ReplyText::text_of(view, 1024 + 320 * rows);
}

// The view is taken by value so it can be moved into `last_` without another copy. The text must
// be made before that move, because afterwards `view` no longer holds its contents. A field that
// is written but ignored by the comparison would leave the old text in use. The first call has no
// last view and always writes.
std::string InstallViewTexts::text_of(InstallView view) {
  if (!last_.has_value() || *last_ != view) {
    text_ = install_view_to_json(view);
    last_ = std::move(view);
  }
  return text_;
}

// Takes the optional itself, so having no progress is also a reply.
std::string install_progress_to_json(const std::optional<InstallProgress>& progress) {
  return write_reply(progress);
}

}  // namespace brenmar
