/*
 * Builds the sample records and turns them into named JSON texts for the golden tests. Small
 * builders fill one record each and are nested into the larger ones, so a full failure sits in a
 * full row, which sits in a full install view. golden_cases then pairs file names with what
 * write_reply makes of default and filled records. The values are picked to strain the writer: the
 * ends of the integer ranges, text that needs escaping and text that is not UTF-8. Changing a
 * shared builder therefore changes the golden text of every record that contains it.
 */
#include "record_samples.h"
#include "errors/error_code.h"

#include <cstdint>
#include <limits>

namespace brenmar::samples {

namespace {

// The ends of the ranges catch a writer that narrows or changes sign. kMaxCount is
// 18446744073709551615, which would come out as -1 if it passed through a signed 64-bit integer,
// and kMinTime has no positive counterpart in its type, so digits cannot be made by simply
// negating it.
constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinTime = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

// A folder title in Latin-1, as an old TOC may carry it: not UTF-8.
const std::string kLatin1Title = "Caf\xE9 Bars";
// Needs every kind of escape, and carries characters beyond ASCII.
const std::string kEscaped = "Say \"hi\" \\ tab\tline\nbell\x07 \xC3\x9C\xE2\x9C\x93 \xF0\x9F\x98\x80";

// The code is -2147483648, the smallest 32-bit value, which cannot be negated in 32 bits.
AddonFailure full_failure() {
  return {"disk_full", std::numeric_limits<std::int32_t>::min(), true};
}

// Together with wago_updater this gives the view's updaters list one entry with a true flag and
// one with a false flag.
UpdaterInfo curseforge_updater() {
  return {"curseforge", "CurseForge", "CurseForge", true};
}

UpdaterInfo wago_updater() {
  return {"wago", "Wago", "Wago", false};
}

// Both counts are at the maximum, which agrees with the 100 at the end: progress_percent gives 100
// for the same pair.
InstallProgress full_progress() {
  return {kMaxCount, kMaxCount, "brenmarui", 100};
}

Release full_release() {
  return {kMaxTime, 1767225600000};
}

SpecializationSetup full_setup() {
  return {"DEATHKNIGHT", kMaxCount, kEscaped};
}

// Fills the optional parts as well, so that no member is left at its default. full_capture_content
// uses this one entry in all five of its lists.
CaptureEntry full_entry() {
  CaptureEntry e;
  // The byte E9 is not valid UTF-8 here, while the golden test demands valid UTF-8 of the written
  // text, so the writer has to repair it.
  e.name = kLatin1Title;
  e.setup = full_setup();
  e.mark = EntryMark::Removed;
  e.key = "details";
  e.owner = "Details! Damage Meter";
  e.addon = "details-group";
  e.manual = true;
  e.interface = true;
  e.pasted = true;
  e.resolution = "ultrawide";
  e.detail = "Off: Bags, Chat";
  return e;
}

// Combines the full changes and the full content, so a change to either builder reaches the
// capture and creator reply goldens too.
Capture full_capture() {
  Capture c;
  c.character = "Br\xC3\xBCnhild";
  c.realm = "Argent Dawn";
  c.captured_at = kMaxTime;
  c.changes = full_capture_changes();
  c.content = full_capture_content();
  c.unidentified = {{"OldBars", kLatin1Title}};
  c.conflicts = {{"Details", "Details!"}, {"WeakAuras", "WeakAuras"}};
  return c;
}

// The quotes in the path have to be escaped when written.
KnownGame full_known_game() {
  return {"forever-beta", "Forever Beta", "/games/wow \"beta\"", "/games/wow/.brenmar-ui/backups", true, true};
}

AppUpdateState full_app_update_state() {
  return {"2.4.0", "protected", kMaxTime, "2.5.0", true};
}

// The record's type selects the write_reply overload, so a type without one does not compile. The
// text is made at once and the case keeps no reference to the record, which is why temporaries can
// be passed.
template <class Record>
GoldenCase golden(std::string file, const Record& record) {
  return {std::move(file), write_reply(record)};
}

}  // namespace

// Sets each member away from its default, including the optional texts and the failure, so that a
// member the writer drops or misnames shows in the golden text.
AddonRow full_addon_row() {
  AddonRow r;
  r.key = "removed:9007199254740993";
  r.name = kEscaped;
  r.profile = true;
  r.interface = true;
  r.selected = true;
  r.is_new = true;
  // The last of the 18 status codes, number 17.
  r.status = AddonStatus::Updating;
  r.distribution_off = true;
  r.installed_version = "11.0.5";
  r.latest_version = "11.1.0-beta";
  r.beta = true;
  r.has_page = true;
  r.on_disk = true;
  r.failure = full_failure();
  r.profile_warning = "Made with 11.1.0; you have 11.0.5.";
  r.updated_by = "WowUp-CF";
  r.able = {"curseforge", "wowup_cf"};
  return r;
}

// Other tests lean on these values too. One of them flips a member of the last row, so the pack
// has to stay set with at least one add-on. Another expects the state UpdateReady from a status
// filled with these members, which holds only while automatic and new_setup are true.
InstallView full_install_view() {
  InstallView v;
  v.game = "forever-beta";
  v.state = InstallState::OutsideUpdates;
  // A default row next to the full one shows both extremes within one list.
  v.pack = PackView{"0123456789abcdef", kMinTime, {full_addon_row(), AddonRow{}}};
  v.installed_at = kMaxTime;
  v.updater = curseforge_updater();
  v.updaters = {curseforge_updater(), wago_updater()};
  v.progress = full_progress();
  v.release = full_release();
  v.checked_at = 0;
  v.drive = "C:";
  v.automatic = true;
  v.brenmar = OwnAddonWord::NeedsApp;
  v.brenmar_version = kMaxCount;
  // This is 2^53 + 1, the first whole number a double cannot hold; a writer going through double
  // would print 9007199254740992.
  v.brenmar_build = 9007199254740993u;
  v.to_load = "restart";
  v.apply = true;
  v.game_open = true;
  v.unchecked = true;
  v.setup = true;
  v.new_setup = true;
  v.record_kept_aside = true;
  return v;
}

// Sets all the flags at once, which a real comparison need not do; the aim is to have each member
// in the text.
CaptureChanges full_capture_changes() {
  CaptureChanges c;
  c.first = true;
  c.addons_added = {"Details!", kLatin1Title};
  c.addons_removed = {"Bartender4"};
  c.profile = true;
  c.edit_mode = true;
  c.modules = true;
  // The three lists carry a specialization at the maximum, one that is absent and an ordinary one,
  // so the empty case is written inside a list as well.
  c.cooldowns_added = {full_setup()};
  c.cooldowns_changed = {SpecializationSetup{"MAGE", std::nullopt, "Frost"}};
  c.cooldowns_removed = {SpecializationSetup{"PRIEST", 258, "Shadow"}};
  c.addons_latest = {"Plater"};
  c.manual = {"ElvUI", kEscaped};
  return c;
}

CaptureContent full_capture_content() {
  CaptureContent c;
  // The default entry puts unset members beside set ones in the same list.
  c.addons = {full_entry(), CaptureEntry{}};
  c.cooldowns = {full_entry()};
  c.profiles = {full_entry()};
  c.edit_mode = {full_entry()};
  c.modules = {full_entry()};
  return c;
}

// The numbers form one history: 12 is both newest and beta, 11 is stable, 10 and 9 are earlier
// with the newer one first, and next is one past the newest. Releases 12 and 9 have no second
// value while 11 and 10 do, so both forms are written, alone and inside the list.
PublishState full_publish_state() {
  PublishState s;
  s.saved_at = kMaxTime;
  s.content = full_capture_content();
  s.newest = Release{12, std::nullopt};
  s.next = 13;
  s.changes = full_capture_changes();
  s.stable = Release{11, 1700000000000};
  s.beta = Release{12, std::nullopt};
  s.earlier = {Release{10, 1690000000000}, Release{9, std::nullopt}};
  s.unreachable = true;
  return s;
}

// The second folder has a path that is not UTF-8 and a false flag, against an ordinary path and a
// true flag in the first.
ScannedGame full_scanned_game() {
  return {"retail",
          "Retail",
          {ScannedFolder{"World of Warcraft", "/games/wow", true}, ScannedFolder{"PTR", kLatin1Title, false}}};
}

// A file name must be used once only: an update run writes the files in this order, so a later
// case of the same name would overwrite the earlier text. A new case also needs its golden file,
// since the test stops at a missing one. A min case is a default-constructed record, or an empty
// optional where the reply itself can be absent.
std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  auto add = [&cases](GoldenCase c) { cases.push_back(std::move(c)); };

  // Install tab.
  add(golden("addon_failure.min.json", AddonFailure{}));
  add(golden("addon_failure.full.json", full_failure()));
  add(golden("updater_info.min.json", UpdaterInfo{}));
  add(golden("updater_info.full.json", wago_updater()));
  add(golden("install_progress.min.json", std::optional<InstallProgress>{}));
  // Between absent and full there is a third form: progress that exists but whose last member, the
  // percentage, is empty.
  add(golden("install_progress.unsized.json", std::optional<InstallProgress>{InstallProgress{3, 7, "details", {}}}));
  add(golden("install_progress.full.json", full_progress()));
  add(golden("release.min.json", Release{}));
  add(golden("release.full.json", full_release()));
  add(golden("addon_row.min.json", AddonRow{}));
  add(golden("addon_row.full.json", full_addon_row()));
  add(golden("pack_view.min.json", PackView{}));
  // The view is a temporary that lives until the end of this statement, long enough for golden to
  // write the text. The dereference relies on full_install_view setting its pack.
  add(golden("pack_view.full.json", *full_install_view().pack));
  add(golden("install_view.min.json", InstallView{}));
  add(golden("install_view.full.json", full_install_view()));

  // Games.
  add(golden("game_label.min.json", GameLabel{}));
  add(golden("game_label.full.json", GameLabel{"forever", "Forever"}));
  add(golden("game_list_reply.min.json", GameListReply{}));
  add(golden("game_list_reply.full.json",
             GameListReply{{"retail", "Retail"},
                           {{"retail", "Retail"}, {"forever", "Forever"}, {"forever-beta", "Forever Beta"}}}));
  add(golden("known_game.min.json", KnownGame{}));
  add(golden("known_game.full.json", full_known_game()));
  add(golden("games_reply.min.json", GamesReply{}));
  add(golden("games_reply.full.json", GamesReply{{full_known_game(), KnownGame{}}}));
  add(golden("game_offer.min.json", std::optional<GameOffer>{}));
  add(golden("game_offer.full.json",
             GameOffer{{"forever", "Forever"}, "/games/forever", {"retail", "Retail"}, "/games/retail"}));
  add(golden("scanned_folder.min.json", ScannedFolder{}));
  add(golden("scanned_folder.full.json", full_scanned_game().folders[0]));
  add(golden("scanned_game.min.json", ScannedGame{}));
  add(golden("scanned_game.full.json", full_scanned_game()));
  add(golden("game_scan_reply.min.json", GameScanReply{}));
  add(golden("game_scan_reply.full.json", GameScanReply{{full_scanned_game(), ScannedGame{"forever", "Forever", {}}}}));
  // The reply has three forms: nothing chosen, an install view or a list of scanned games. Each
  // gets its own golden.
  add(golden("folder_choice_reply.min.json", FolderChoiceReply{}));
  add(golden("folder_choice_reply.kept.json", FolderChoiceReply{full_install_view()}));
  add(golden("folder_choice_reply.several.json",
             FolderChoiceReply{std::vector<ScannedGame>{full_scanned_game(), ScannedGame{}}}));
  // An empty list is still a list, a different value from the default reply above, so it has its
  // own golden text.
  add(golden("folder_choice_reply.several_empty.json", FolderChoiceReply{std::vector<ScannedGame>{}}));

  // Add-on updaters.
  add(golden("updater_option.min.json", UpdaterOption{}));
  add(golden("updater_option.full.json", UpdaterOption{"wowup", "WowUp", "data:image/x-icon;base64,AAAB"}));
  add(golden("addon_updates_reply.min.json", AddonUpdatesReply{}));
  add(golden("addon_updates_reply.full.json",
             AddonUpdatesReply{{UpdaterOption{"wago", "Wago", std::nullopt},
                                UpdaterOption{"wowup", "WowUp", "data:image/x-icon;base64,AAAB"}},
                               "wowup_cf",
                               true,
                               true,
                               kMaxCount}));
  add(golden("takeover_plan.min.json", TakeoverPlan{}));
  add(golden("takeover_plan.full.json", TakeoverPlan{3, 1, 2, {"CurseForge", "WowUp"}, kLatin1Title}));
  add(golden("take_over_failure.min.json", TakeOverFailure{}));
  add(golden("take_over_failure.full.json", TakeOverFailure{kEscaped, AddonStatus::CouldntWrite, full_failure()}));
  add(golden("take_over_reply.min.json", TakeOverReply{}));
  // One failure without details and one with them, so both forms of the optional member appear in
  // the same list.
  add(golden("take_over_reply.full.json",
             TakeOverReply{kMaxCount,
                           {TakeOverFailure{"Details!", AddonStatus::CouldntVerify, std::nullopt},
                            TakeOverFailure{kEscaped, AddonStatus::CouldntWrite, full_failure()}},
                           full_install_view()}));

  // Creator.
  add(golden("specialization_setup.min.json", SpecializationSetup{}));
  add(golden("specialization_setup.full.json", full_setup()));
  add(golden("addon_ref.min.json", AddonRef{}));
  add(golden("addon_ref.full.json", AddonRef{"OldBars", kLatin1Title}));
  add(golden("capture_changes.min.json", CaptureChanges{}));
  add(golden("capture_changes.full.json", full_capture_changes()));
  add(golden("capture_entry.min.json", CaptureEntry{}));
  add(golden("capture_entry.full.json", full_entry()));
  add(golden("capture_content.min.json", CaptureContent{}));
  add(golden("capture_content.full.json", full_capture_content()));
  add(golden("capture.min.json", Capture{}));
  add(golden("capture.full.json", full_capture()));
  add(golden("publish_state.min.json", PublishState{}));
  add(golden("publish_state.full.json", full_publish_state()));
  add(golden("creator_reply.min.json", CreatorReply{}));
  // The largest record here: it nests a full and a default capture as well as the full publish
  // state, so it changes with nearly every creator builder.
  add(golden("creator_reply.full.json",
             CreatorReply{true, kMinTime, {full_capture(), Capture{}}, true, full_publish_state(), true}));
  add(golden("save_pack_reply.min.json", SavePackReply{}));
  add(golden("save_pack_reply.full.json", SavePackReply{1767225600000, full_capture_changes()}));
  add(golden("publish_reply.min.json", PublishReply{}));
  // The two times sit at opposite ends of the range, so swapping them would show in the text.
  add(golden("publish_reply.full.json", PublishReply{kMaxTime, kMinTime, full_capture_changes()}));

  // Session.
  add(golden("session_reply.min.json", SessionReply{}));
  // Sets the account, the sign-in and the error together, a mix chosen to have each member written
  // rather than to picture a real session.
  add(golden("session_reply.full.json",
             SessionReply{SessionWord::Admin,
                          AccountView{"brunhild", "Br\xC3\xBCnhild \"B\"", "https://images.brenmar.example/a.png"},
                          {"stable", "beta"},
                          SignInView{true},
                          command_error(ErrorCode::CatalogBusy),
                          "https://brenmar.example/",
                          true,
                          true,
                          "quit"}));
  add(golden("account.min.json", AccountView{}));
  add(golden("account.full.json", AccountView{"login", kLatin1Title, "https://images.brenmar.example/x.png"}));
  add(golden("sign_out_reply.min.json", SignOutReply{}));
  add(golden("sign_out_reply.full.json", SignOutReply{command_error(ErrorCode::DisconnectUnconfirmed)}));

  // Application.
  add(golden("app_info.min.json", AppInfo{}));
  // Filled member by member: GCC 12 at -O3 takes the nested braces for a read of an
  // uninitialized string.
  AppInfo full_info;
  full_info.name = "Brenmar UI";
  full_info.version = "0.1.0";
  full_info.environment = "staging";
  full_info.environment_label = "Staging";
  full_info.verification = Availability{true, "Trusted keys: 2 release, 1 attestation"};
  full_info.identity_host = "brenmar.example";
  full_info.catalog_host = "api.brenmar.example";
  add(golden("app_info.full.json", full_info));
  add(golden("app_update_state.min.json", AppUpdateState{}));
  add(golden("app_update_state.full.json", full_app_update_state()));
  add(golden("check_for_updates_reply.min.json", CheckForUpdatesReply{}));
  // Reuses the two full builders, so its text changes along with the goldens of the application
  // update state and the install view.
  add(golden("check_for_updates_reply.full.json", CheckForUpdatesReply{full_app_update_state(), full_install_view()}));
  return cases;
}

}  // namespace brenmar::samples
