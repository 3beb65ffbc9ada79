// Captures found in the game's saved variables, the pack built from them with the
// CurseForge check, and the edits of the saved pack, against the local test service.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "creator/creator_edits.h"
#include "creator/creator_view.h"
#include "creator_fixture.h"
#include "pack/pack_file.h"
#include "pack/pack_reader.h"
#include "pack/pack_writer.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::creator_saved_variables;

// The same three names as the fixture's sample folders, so each captured add-on is also installed.
const std::vector<std::string> kAddons = {"Details", "Bagnon", "HandMade"};

// Points into `pack`, so the result is good only as long as that pack; on a temporary it must be
// used within the same expression. Ids are compared with their case, and nullptr means there is no
// such group.
const PackAddonGroup* group_named(const Pack& pack, std::string_view id) {
  auto it = std::find_if(pack.groups.begin(), pack.groups.end(), [&](const PackAddonGroup& g) { return g.id == id; });
  return it == pack.groups.end() ? nullptr : &*it;
}

class CreatorPack : public testing::CreatorTest {
 protected:
  // Reads the file again on each call, so the checks see what reached the disk. An unreadable file
  // fails the test and gives an empty pack.
  Pack saved_pack() {
    auto pack = read_pack_file(saved_pack_file());
    EXPECT_TRUE(pack.has_value());
    return pack.value_or(Pack{});
  }
};

TEST_F(CreatorPack, EverySavedVariablesVersionBuildsAndSavesACanonicalPack) {
  // One account for each version puts four captures side by side, and the character name records
  // which version made which capture.
  for (int version = 2; version <= 5; ++version) {
    write_capture("ACCOUNT" + std::to_string(version),
                  creator_saved_variables(version, kAddons, "V" + std::to_string(version)));
  }
  const CreatorReply local = build_creator_local_reply(core(), creator_game());
  ASSERT_TRUE(local.found);
  ASSERT_EQ(local.captures.size(), 4u);
  EXPECT_TRUE(local.pending);
  EXPECT_TRUE(requests_to("/").empty()) << "the local view asks nothing";

  // Captures are listed in account order, so position 0 is version 2 and position 3 is version 5,
  // hence the + 2 in the names.
  for (std::size_t position = 0; position < 4; ++position) {
    SCOPED_TRACE(position);
    EXPECT_EQ(local.captures[position].character, "V" + std::to_string(position + 2));
    auto saved = save_capture_pack(core(), creator_game(), position);
    ASSERT_TRUE(saved.has_value()) << saved.error().code();
    // Only the first save finds no earlier pack; each later one is compared with the pack saved
    // before it.
    EXPECT_EQ(saved->changes.first, position == 0);
    EXPECT_TRUE(saved->saved_at.has_value());

    const auto text = saved_pack_text();
    ASSERT_TRUE(text.has_value());
    auto pack = read_pack_document(*text);
    ASSERT_TRUE(pack.has_value());
    // Parsing the file and writing it out again has to give the same bytes, which rules out stray
    // spacing or another member order.
    EXPECT_EQ(*text, pack_canonical_text(*pack)) << "saved canonically";
    EXPECT_EQ(pack->character, "V" + std::to_string(position + 2));
    // Captures of the older versions are also saved in the newest pack format.
    EXPECT_EQ(pack->format, kNewestPackFormat);

    const PackAddonGroup* details = group_named(*pack, "Details");
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->curseforge_project, 61284u);
    EXPECT_EQ(details->title, "Details! Damage Meter");
    const PackAddonGroup* bagnon = group_named(*pack, "Bagnon");
    ASSERT_NE(bagnon, nullptr);
    EXPECT_EQ(bagnon->title, "Bagnon Inventory") << "a project's name wins over the TOC title";
    const PackAddonGroup* hand_made = group_named(*pack, "HandMade");
    ASSERT_NE(hand_made, nullptr);
    // HandMade matches no project, so its title can only come from the TOC.
    EXPECT_FALSE(hand_made->curseforge_project.has_value());
    EXPECT_EQ(hand_made->title, "Hand Made");
  }
}

TEST_F(CreatorPack, StateViewMarksUnidentifiedAddonsAndThePublishingState) {
  write_capture("ACCOUNT", creator_saved_variables(5, kAddons));
  const CreatorReply state = build_creator_state_reply(core(), creator_game());
  ASSERT_TRUE(state.found);
  ASSERT_EQ(state.captures.size(), 1u);
  EXPECT_FALSE(state.pending);
  EXPECT_FALSE(state.unchecked);
  // Of the three add-ons only HandMade has no project on the service.
  ASSERT_EQ(state.captures[0].unidentified.size(), 1u);
  EXPECT_EQ(state.captures[0].unidentified[0].key, "HandMade");
  EXPECT_EQ(state.captures[0].unidentified[0].name, "Hand Made");
  ASSERT_TRUE(state.captures[0].content.has_value()) << "an empty release list is known";
  ASSERT_TRUE(state.publish.has_value());
  EXPECT_EQ(state.publish->next, 1) << "nothing published yet";
  EXPECT_FALSE(state.publish->unreachable);

  // The service down: the capture is unchecked and the publishing state unreachable.
  control(R"("rules":[{"pathPrefix":"/v1/","status":503,"json":{"error":"down"}}])");
  // The first state view may have left its matches in the cache. Emptying it makes the second view
  // ask the service, which now refuses.
  core().folder_scan_cache.set(FingerprintCache{});
  const CreatorReply down = build_creator_state_reply(core(), creator_game());
  EXPECT_TRUE(down.unchecked);
  ASSERT_EQ(down.captures.size(), 1u);
  EXPECT_FALSE(down.captures[0].content.has_value());
  ASSERT_TRUE(down.publish.has_value());
  EXPECT_TRUE(down.publish->unreachable);
}

// 253402300800 is the first second of the year 10000 in UTC, so the capture lies just past the
// limit. The account then has a file but no usable capture.
TEST_F(CreatorPack, NoFolderOrNoCaptureAnswersBeforeAnyRequest) {
  // A capture whose time lies past the year 9999 is refused by the reader.
  write_capture("ACCOUNT", creator_saved_variables(5, kAddons, "Ann", "253402300800"));
  auto refused = save_capture_pack(core(), creator_game(), 0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "no_capture");
  // An edit looks for the capture first and then for a saved pack; here it finds neither.
  auto edit = set_addon_interface(core(), creator_game(), 0, "Details", true);
  ASSERT_FALSE(edit.has_value());
  EXPECT_EQ(edit.error().code(), "no_capture") << "no saved pack to fall back to";

  // The missing folder is reported ahead of the missing capture, although the capture file is
  // still on disk.
  select(retail_flavor(), false);
  auto no_game = save_capture_pack(core(), creator_game(), 0);
  ASSERT_FALSE(no_game.has_value());
  EXPECT_EQ(no_game.error().code(), "game_not_found");
  const CreatorReply local = build_creator_local_reply(core(), creator_game());
  // Compares the whole reply with a default one, so a member filled by mistake fails as well.
  EXPECT_EQ(local, CreatorReply{}) << "found false, nothing else";

  EXPECT_FALSE(fs::exists(saved_pack_file()));
  EXPECT_TRUE(requests_to("/").empty());
}

TEST_F(CreatorPack, EditsChangeTheSavedPackAndRefusalsKeepIt) {
  write_capture("ACCOUNT", creator_saved_variables(4, kAddons));
  ASSERT_TRUE(save_capture_pack(core(), creator_game(), 0).has_value());

  // Later steps check that this flag survives the following paste, since each edit has to carry
  // the earlier ones over.
  ASSERT_TRUE(set_addon_interface(core(), creator_game(), 0, "Details", true).has_value());
  EXPECT_TRUE(group_named(saved_pack(), "Details")->interface);

  // The second member is the profile id: nullopt adds a new profile, while an existing id replaces
  // that profile.
  ASSERT_TRUE(paste_capture_profile(core(), creator_game(), 0, {"Bagnon", std::nullopt, "Mine", "BAG1", std::nullopt})
                  .has_value());
  // Reads the file on each call and keeps only profiles with a paste time, so the captured Details
  // profile is not counted.
  auto pasted = [&] {
    std::vector<PackProfile> out;
    for (const PackProfile& p : saved_pack().profiles) {
      if (p.pasted_at.has_value()) out.push_back(p);
    }
    return out;
  };
  ASSERT_EQ(pasted().size(), 1u);
  const std::string id = pasted()[0].id;
  EXPECT_TRUE(group_named(saved_pack(), "Details")->interface) << "the earlier edit carries over";

  // With the id given, the paste changes name, import and resolution in place, so the count stays
  // at one.
  ASSERT_TRUE(paste_capture_profile(core(), creator_game(), 0, {"Bagnon", id, "Mine 2", "BAG2", Resolution::k1080p})
                  .has_value());
  ASSERT_EQ(pasted().size(), 1u);
  EXPECT_EQ(pasted()[0].id, id);
  EXPECT_EQ(pasted()[0].import, "BAG2");

  const std::string before = saved_pack_text().value_or("");
  struct Refused {
    const char* what;
    std::function<std::expected<void, CommandError>()> edit;
    std::string_view code;
  };
  // Leans on captured profiles standing ahead of pasted ones. With the id of a pasted profile the
  // removal would succeed and the case would fail.
  const std::string captured_id = saved_pack().profiles.front().id;
  // An import of 1,000,001 characters is refused here, while the 900,000 used below is accepted.
  // The spelling "details" shows that group ids are matched with their case.
  const std::vector<Refused> refusals = {
      {"unknown group", [&] { return set_addon_interface(core(), creator_game(), 0, "Nope", true); },
       "invalid_request"},
      {"group id in other case", [&] { return set_addon_interface(core(), creator_game(), 0, "details", true); },
       "invalid_request"},
      {"captured profile", [&] { return remove_capture_profile(core(), creator_game(), 0, captured_id); },
       "invalid_request"},
      {"empty name",
       [&] {
         return paste_capture_profile(core(), creator_game(), 0, {"Bagnon", std::nullopt, "", "X", {}});
       },
       "invalid_request"},
      {"import over the limit",
       [&] {
         return paste_capture_profile(core(), creator_game(), 0,
                                      {"Bagnon", std::nullopt, "Big", std::string(1'000'001, 'x'), {}});
       },
       "invalid_request"},
  };
  for (const Refused& r : refusals) {
    auto done = r.edit();
    ASSERT_FALSE(done.has_value()) << r.what;
    EXPECT_EQ(done.error().code(), r.code) << r.what;
    // The file must be the same byte for byte after each refusal, so a rewrite that changed
    // anything would also be noticed.
    EXPECT_EQ(saved_pack_text().value_or(""), before) << r.what;
  }

  // Two large pastes fit; the third would make a pack the reader refuses.
  for (int i = 0; i < 2; ++i) {
    // Each import is small enough on its own. Two add up to 1.8 million characters and a third
    // would make 2.7 million, so the refusal below is about the whole pack, as its different code
    // shows.
    ASSERT_TRUE(paste_capture_profile(core(), creator_game(), 0,
                                      {"Details", std::nullopt, "Big", std::string(900'000, i == 0 ? 'a' : 'b'), {}})
                    .has_value());
  }
  // Taken after the two pastes, so the next check shows that the refused third one left both in
  // place.
  const std::string two_big = saved_pack_text().value_or("");
  auto too_large =
      paste_capture_profile(core(), creator_game(), 0, {"Details", std::nullopt, "Big", std::string(900'000, 'z'), {}});
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error().code(), "release_too_large");
  EXPECT_EQ(saved_pack_text().value_or(""), two_big);

  // The id from the first paste still works after all the edits between. Of the three pasted
  // profiles the two large ones remain.
  ASSERT_TRUE(remove_capture_profile(core(), creator_game(), 0, id).has_value());
  EXPECT_EQ(pasted().size(), 2u);
}

TEST_F(CreatorPack, EditsFallBackToTheSavedPackWhenTheCaptureIsGone) {
  write_capture("ACCOUNT", creator_saved_variables(5, kAddons));
  ASSERT_TRUE(save_capture_pack(core(), creator_game(), 0).has_value());
  // Removes the captures but not the saved pack, which lies in the app-data folder.
  fs::remove_all(game() / "WTF");
  // Drops the requests made while building the pack, so that the empty log below speaks for the
  // edit alone.
  service().clear_requests();

  // Position 0 no longer names a capture, so the edit works on the saved pack alone.
  ASSERT_TRUE(set_addon_interface(core(), creator_game(), 0, "Bagnon", true).has_value());
  EXPECT_TRUE(group_named(saved_pack(), "Bagnon")->interface);
  EXPECT_TRUE(requests_to("/").empty()) << "the saved pack is edited without a build";
  auto save = save_capture_pack(core(), creator_game(), 0);
  ASSERT_FALSE(save.has_value());
  EXPECT_EQ(save.error().code(), "no_capture") << "saving has no fall-back";
}

TEST_F(CreatorPack, BuildsNeedTheNewestReleaseAndCurseForge) {
  write_capture("ACCOUNT", creator_saved_variables(5, kAddons));
  struct Case {
    const char* what;
    std::string rules;
    std::string_view code;
  };
  // A release list that answers in the wrong shape has another code than one that is refused. In
  // the last case the release list itself is served normally, so the failure is down to the
  // fingerprints.
  const std::vector<Case> cases = {
      {"release list of the wrong shape",
       R"("rules":[{"path":"/v1/admin/releases/retail","json":{"releases":{"number":1}}}])", "catalog_unexpected"},
      {"release list refused", R"("rules":[{"path":"/v1/admin/releases/retail","status":500}])", "catalog_unreachable"},
      {"fingerprints refused", R"("rules":[{"path":"/v1/curseforge/fingerprints","status":500}])",
       "curseforge_unreachable"},
  };
  for (const Case& c : cases) {
    control(c.rules);
    // Otherwise matches cached by an earlier case could hide the refused fingerprint request.
    core().folder_scan_cache.set(FingerprintCache{});
    auto saved = save_capture_pack(core(), creator_game(), 0);
    ASSERT_FALSE(saved.has_value()) << c.what;
    EXPECT_EQ(saved.error().code(), c.code) << c.what;
    // No case gets as far as writing, so the file never appears in the whole loop.
    EXPECT_FALSE(fs::exists(saved_pack_file())) << c.what;
  }
}

TEST_F(CreatorPack, ConcurrentEditsOfOneFamilyKeepItsFileWhole) {
  write_capture("ACCOUNT", creator_saved_variables(5, kAddons));
  // Stores the game folder for this flavor; the beta game below is given the same folder by hand.
  select(forever_flavor());
  // Saved before the threads start, so that all of them edit an existing pack.
  ASSERT_TRUE(save_capture_pack(core(), creator_game(), 0).has_value());
  // forever and forever-beta write the same file.
  const CreatorGame forever = creator_game();
  const CreatorGame beta{&forever_beta_flavor(), game()};
  // The test depends on this: with two different files the editors would not compete for one.
  ASSERT_EQ(saved_pack_path(core(), *beta.flavor), saved_pack_file());

  std::vector<std::thread> editors;
  // One slot for each thread, so the counters need no lock; they are read only after every thread
  // has been joined.
  std::vector<int> failures(8, 0);
  for (int i = 0; i < 8; ++i) {
    editors.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        // Even threads use one flavor and odd ones the other. The flag alternates, so thread 0
        // sets true, false, true. Which value ends up in the file depends on timing, so only the
        // success of the edits and the wholeness of the file are checked.
        auto done = set_addon_interface(core(), i % 2 == 0 ? forever : beta, 0, "Details", (i + round) % 2 == 0);
        if (!done.has_value()) ++failures[static_cast<std::size_t>(i)];
      }
    });
  }
  for (std::thread& t : editors) t.join();
  // Counts the slots that are still zero, so 8 means that none of the 24 edits failed.
  EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), 8);
  auto text = saved_pack_text();
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(read_pack_document(*text).has_value()) << "one whole pack, never a mixture";
  // Any other name in the folder fails here, including a leftover from an edit that itself
  // succeeded.
  for (const auto& entry : fs::directory_iterator(saved_pack_file().parent_path())) {
    EXPECT_EQ(entry.path().filename(), "forever.json") << "no temporary file is left";
  }
}

}  // namespace
}  // namespace brenmar
