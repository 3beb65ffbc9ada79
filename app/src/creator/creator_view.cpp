/*
 * Builds the Creator tab's reply twice over the same steps: load the saved pack, build a pack for
 * each capture, turn the results into rows against the saved and the newest pack, then add the
 * publishing state. The first function uses what is stored locally and the second asks the
 * services. Pointers to the captures and packs are handed to the row builder, so the lists and
 * optionals they come from stay in local variables until the rows are made.
 */
#include "creator/creator_view.h"

#include "creator/capture_build.h"
#include "creator/release_state.h"
#include "views/capture_changes.h"
#include "views/creator_views.h"

namespace brenmar {

namespace {

// The pointer refers into the optional itself, so it holds only while that optional lives and
// keeps its value. A temporary must not be passed and the result stored.
const Pack* pointer_to(const std::optional<Pack>& pack) {
  return pack.has_value() ? &*pack : nullptr;
}

std::optional<std::int64_t> saved_at_of(const std::optional<Pack>& saved) {
  return saved.has_value() ? pack_saved_at(*saved) : std::nullopt;
}

}  // namespace

CreatorReply build_creator_local_reply(Core& core, const CreatorGame& game) {
  CreatorReply reply;
  if (!game.folder.has_value()) return reply;
  const std::optional<Pack> saved = load_saved_pack(core, *game.flavor);
  const std::vector<Pack> references = reference_packs(saved);
  const std::optional<ReleaseState> local = local_release_state(core, *game.flavor);
  // One copy of the names serves the whole loop, so all captures are built from the same set.
  const ProjectNames names = core.curseforge_names.copy();
  const std::vector<AccountCapture> captures = capture_list(game);
  const TitleLookup titles = toc_titles_of(*game.folder);

  std::vector<CaptureBuildInput> inputs;
  inputs.reserve(captures.size());
  for (const AccountCapture& account : captures) {
    inputs.push_back(
        {&account.capture, local_capture_pack(core, *game.folder, account.capture, references, names), {}, {}});
  }
  // The flag separates two cases that both give a null pointer: a release list that is known but
  // has no newest pack, and no release list at all.
  const ComparisonPack comparison{local.has_value(), local.has_value() ? pointer_to(local->newest_pack) : nullptr};
  CaptureRows rows = capture_rows(inputs, pointer_to(saved), comparison, titles);

  reply.found = true;
  reply.saved_at = saved_at_of(saved);
  reply.captures = std::move(rows.captures);
  // Without local release data `publish` keeps its default value, while the captures are still
  // shown.
  if (local.has_value()) {
    reply.publish =
        publish_state(ReleaseList(local->releases), pointer_to(local->newest_pack), pointer_to(saved), titles);
  }
  reply.pending = true;
  return reply;
}

CreatorReply build_creator_state_reply(Core& core, const CreatorGame& game) {
  CreatorReply reply;
  if (!game.folder.has_value()) return reply;
  const std::optional<Pack> saved = load_saved_pack(core, *game.flavor);
  const std::vector<Pack> references = reference_packs(saved);
  const auto releases = creator_release_state(core, *game.flavor);
  const std::vector<AccountCapture> captures = capture_list(game);
  const TitleLookup titles = toc_titles_of(*game.folder);

  std::vector<CaptureBuildInput> inputs;
  inputs.reserve(captures.size());
  for (const AccountCapture& account : captures) {
    CaptureBuildInput input{&account.capture, std::nullopt, {}, {}};
    // A failed build still adds an input, only without a pack. The inputs thus keep the number and
    // order of `captures`, which matters because the creator commands name a capture by its
    // position in that list.
    if (auto build = build_pack_from_capture(core, *game.folder, account.capture, references, false)) {
      input.pack = std::move(build->pack);
      input.unidentified = std::move(build->unidentified);
      for (const LinkConflict& conflict : build->conflicts) input.conflicts.push_back(conflict.folder);
    }
    inputs.push_back(std::move(input));
  }
  const ComparisonPack comparison{releases.has_value(),
                                  releases.has_value() ? pointer_to(releases->newest_pack) : nullptr};
  CaptureRows rows = capture_rows(inputs, pointer_to(saved), comparison, titles);

  // The publishing state asks for the list again; the newest pack now comes from the
  // release cache.
  const auto publishing = creator_release_state(core, *game.flavor);
  reply.found = true;
  reply.saved_at = saved_at_of(saved);
  reply.captures = std::move(rows.captures);
  reply.unchecked = rows.unchecked;
  // The two release answers are judged separately. If the first succeeded and this one failed, the
  // rows keep their comparison with the newest release, and the publishing state is built without
  // a list.
  if (publishing.has_value()) {
    reply.publish = publish_state(ReleaseList(publishing->releases), pointer_to(publishing->newest_pack),
                                  pointer_to(saved), titles);
  } else {
    reply.publish = publish_state(std::nullopt, nullptr, pointer_to(saved), titles);
  }
  return reply;
}

}  // namespace brenmar
