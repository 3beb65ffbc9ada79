/*
 * Pins how an install status becomes the view the page shows: one state word for the whole game,
 * one word for the maker's own add-on, and the remaining members copied across. status_of builds a
 * status in which nothing but the given rows can matter, and a case then changes the one or two
 * members it is about. The state cases follow the order in which the rules are tried, so many of
 * them set two conditions at once to show which one wins. Smaller tests cover take-over failures,
 * updater descriptions, the fixed status codes and the progress percentage.
 */
#include "views/install_view.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "record_samples.h"

namespace brenmar {
namespace {

using Kind = OwnAddonState::Kind;
using F = OwnAddonFreshness;
using S = AddonStatus;

// Selected unless a case says otherwise, so {S::Missing} is a ticked row and {S::Missing, false}
// an unticked one.
struct Row {
  S status;
  bool selected = true;
};

// The third member follows from the other two: true for a checked add-on unless its freshness is
// NotInstalled, false for the other kinds. Freshness defaults to Current even for kinds that were
// not checked, which lets the tests show that it is then ignored.
OwnAddonState own(Kind kind, F freshness = F::Current) {
  return {kind, freshness, kind == Kind::Checked && freshness != F::NotInstalled, 7};
}

// A game folder with a plan, the maker's add-on current, and the given rows.
InstallStatus status_of(std::initializer_list<Row> rows) {
  InstallStatus s;
  s.game = "retail";
  s.found = true;
  s.own_state = own(Kind::Checked);
  s.pack = PackView{"0123456789abcdef", std::nullopt, {}};
  // Numbered keys, addon0, addon1 and so on, keep the rows distinct.
  int n = 0;
  for (const Row& r : rows) {
    AddonRow row;
    row.key = "addon" + std::to_string(n++);
    row.status = r.status;
    row.selected = r.selected;
    s.pack->addons.push_back(row);
  }
  return s;
}

// The order pinned here is: no folder, update needed, no pack, the own add-on's kind, first
// install, something to update, failures, manual add-ons, outside updates, up to date. Moving a
// rule changes the word wherever two conditions hold together, so a new rule needs a case against
// its neighbours on both sides.
TEST(InstallView, StateWordIsTheFirstRuleThatHolds) {
  struct Case {
    const char* what;
    InstallStatus status;
    InstallState want;
  };
  std::vector<Case> cases;
  // Takes the status by value, so a caller can pass s, change one member and add it again as the
  // next case.
  auto add = [&cases](const char* what, InstallStatus s, InstallState want) {
    cases.push_back({what, std::move(s), want});
  };

  // Three rules could answer here: no folder, update needed and no pack. The first one has to win.
  InstallStatus s = status_of({});
  s.found = false;
  s.update_needed = true;
  s.pack.reset();
  add("no folder comes before update needed", s, InstallState::NotFound);

  s = status_of({{S::Missing}});
  s.update_needed = true;
  add("update needed comes before the pack", s, InstallState::UpdateNeeded);

  s = status_of({});
  s.pack.reset();
  s.own_state = own(Kind::NotOurs);
  add("no pack comes before a foreign own add-on", s, InstallState::NoPack);

  s = status_of({{S::Missing}});
  s.own_state = own(Kind::NotOurs);
  add("own add-on without our mark", s, InstallState::NotOurs);

  // An unreadable own add-on gives the same word as a missing folder, although found is true and a
  // pack is there.
  s = status_of({{S::Missing}});
  s.own_state = own(Kind::Unreadable);
  add("own add-on whose TOC does not read", s, InstallState::NotFound);

  // Missing, failed and outside rows and a new setup would each lead to another word further down;
  // an own add-on that is not installed settles the matter before they are looked at.
  s = status_of({{S::Missing}, {S::CouldntWrite}, {S::OutsideBehind}});
  s.own_state = own(Kind::Checked, F::NotInstalled);
  s.new_setup = true;
  add("first install whatever the rows say", s, InstallState::ReadyInstall);

  add("an unticked missing add-on does not count", status_of({{S::Missing, false}, {S::UpToDate}}),
      InstallState::UpToDate);
  add("a ticked missing add-on is to do", status_of({{S::Missing}}), InstallState::UpdateAvailable);
  add("an update is to do", status_of({{S::UpdateAvailable}}), InstallState::UpdateAvailable);

  // WillRemove counts as work to do and outranks the failed write beside it. Setting automatic
  // changes only the word for that work, from UpdateAvailable to UpdateReady.
  s = status_of({{S::WillRemove}, {S::CouldntWrite}});
  add("update before failure", s, InstallState::UpdateAvailable);
  s.automatic = true;
  add("update before failure, automatic", s, InstallState::UpdateReady);

  s = status_of({{S::UpToDate}});
  s.own_state = own(Kind::Checked, F::ToWrite);
  add("own add-on to write again", s, InstallState::UpdateAvailable);

  // The only row is up to date, so new_setup alone makes this an update.
  s = status_of({{S::UpToDate}});
  s.new_setup = true;
  s.automatic = true;
  add("a new setup", s, InstallState::UpdateReady);

  s = status_of({{S::UpToDate}});
  s.own_state = own(Kind::Checked, F::InstalledNewer);
  add("own add-on newer than the build is nothing to do", s, InstallState::UpToDate);

  add("a failed download", status_of({{S::CouldntDownload}}), InstallState::InstallFailed);
  add("a failed verification", status_of({{S::CouldntVerify}}), InstallState::InstallFailed);
  add("a failure before a manual add-on", status_of({{S::ManualInstall}, {S::CouldntWrite}}),
      InstallState::InstallFailed);
  add("an unticked failure does not count", status_of({{S::CouldntWrite, false}}), InstallState::UpToDate);
  add("a manual add-on", status_of({{S::ManualInstall}, {S::OutsideBehind}}), InstallState::ManualAddons);
  // With the same rows as the case before, the flag alone turns ManualAddons into InstallFailed;
  // the next case shows that it still ranks below an update.
  s = status_of({{S::ManualInstall}, {S::OutsideBehind}});
  s.record_kept_aside = true;
  add("a record kept aside comes before a manual add-on", s, InstallState::InstallFailed);
  s = status_of({{S::Missing}});
  s.record_kept_aside = true;
  add("an update comes before a record kept aside", s, InstallState::UpdateAvailable);
  add("an unticked manual add-on does not count", status_of({{S::ManualInstall, false}}), InstallState::UpToDate);
  // Unlike the missing, failed and manual rows above, an OutsideBehind row counts whether or not
  // it is selected.
  add("outside behind counts unticked too", status_of({{S::OutsideBehind, false}}), InstallState::OutsideUpdates);
  add("outside and current", status_of({{S::OutsideCurrent}, {S::InstalledOutside}}), InstallState::UpToDate);
  add("every quiet status",
      status_of({{S::NotManaged},
                 {S::Installed},
                 {S::Unchecked},
                 {S::ChangedLocally},
                 {S::InstalledSeparately},
                 {S::UpToDate}}),
      InstallState::UpToDate);
  add("a pack without add-ons", status_of({}), InstallState::UpToDate);

  // NotOurs and Unreadable end the search, but NotChecked does not: the row's update decides.
  s = status_of({{S::UpdateAvailable}});
  s.own_state = own(Kind::NotChecked);
  add("own add-on not checked goes on to the rows", s, InstallState::UpdateAvailable);

  for (const Case& c : cases) {
    // Comparing words makes a mismatch readable. The second check sends the same status through
    // make_install_view, so the view cannot drift from the direct call.
    EXPECT_EQ(install_state_word(install_state_of(c.status)), install_state_word(c.want)) << c.what;
    EXPECT_EQ(make_install_view(c.status).state, c.want) << c.what;
  }
}

TEST(InstallView, OwnAddonWord) {
  struct Case {
    OwnAddonState state;
    bool needs_app;
    OwnAddonWord want;
  };
  // Freshness is used only for a checked add-on: own(Kind::NotChecked) carries Current by default
  // and still gives Installed, not UpToDate.
  const Case cases[] = {
      {own(Kind::NotChecked), false, OwnAddonWord::Installed},
      {own(Kind::NotOurs), false, OwnAddonWord::Installed},
      {own(Kind::Unreadable), false, OwnAddonWord::Installed},
      {own(Kind::Checked, F::NotInstalled), false, OwnAddonWord::Missing},
      {own(Kind::Checked, F::Current), false, OwnAddonWord::UpToDate},
      {own(Kind::Checked, F::ToWrite), false, OwnAddonWord::UpdateAvailable},
      {own(Kind::Checked, F::InstalledNewer), false, OwnAddonWord::Newer},
      // A build this program is too old for hides every word but an update.
      {own(Kind::Checked, F::ToWrite), true, OwnAddonWord::UpdateAvailable},
      {own(Kind::Checked, F::Current), true, OwnAddonWord::NeedsApp},
      {own(Kind::Checked, F::NotInstalled), true, OwnAddonWord::NeedsApp},
      {own(Kind::Checked, F::InstalledNewer), true, OwnAddonWord::NeedsApp},
      {own(Kind::NotChecked), true, OwnAddonWord::NeedsApp},
  };
  // A failure prints the kind, the freshness and needs_app, in that order.
  for (const Case& c : cases) {
    EXPECT_EQ(own_addon_word(own_addon_word_of(c.state, c.needs_app)), own_addon_word(c.want))
        << static_cast<int>(c.state.kind) << " " << static_cast<int>(c.state.freshness) << " " << c.needs_app;
  }
}

// One fact drives both words: the NotInstalled freshness makes the state ReadyInstall, although
// the only row is up to date, and gives the own add-on the word Missing.
TEST(InstallView, FirstInstallShowsTheMakerWordMissing) {
  InstallStatus s = status_of({{S::UpToDate}});
  s.own_state = own(Kind::Checked, F::NotInstalled);
  const InstallView v = make_install_view(s);
  EXPECT_EQ(v.state, InstallState::ReadyInstall);
  EXPECT_EQ(v.brenmar, OwnAddonWord::Missing);
}

// Feeds the full sample through a status and expects it back apart from three members. A new view
// member that the sample sets has to be copied into the status here as well, or the texts differ.
TEST(InstallView, CopiesEveryOtherMemberAndLeavesSetupFalse) {
  const InstallView full = samples::full_install_view();
  InstallStatus s;
  s.brenmar_version = full.brenmar_version;
  s.brenmar_build = full.brenmar_build;
  s.installed_at = full.installed_at;
  s.checked_at = full.checked_at;
  s.pack = full.pack;
  s.release = full.release;
  s.own_state = own(Kind::Checked, F::Current);
  s.updaters = full.updaters;
  s.progress = full.progress;
  s.drive = full.drive;
  s.updater = full.updater;
  s.game = full.game;
  s.to_load = full.to_load;
  s.found = true;
  s.needs_app = true;
  s.apply = full.apply;
  s.game_open = full.game_open;
  s.unchecked = full.unchecked;
  s.automatic = full.automatic;
  s.new_setup = full.new_setup;
  s.record_kept_aside = full.record_kept_aside;

  // needs_app with a Current own add-on gives NeedsApp. The sample's kept-aside record does not
  // show in the state, because the new setup is an update and updates rank before failures.
  InstallView want = full;
  want.state = InstallState::UpdateReady;  // a new setup, installed automatically
  want.brenmar = OwnAddonWord::NeedsApp;
  want.setup = false;
  EXPECT_EQ(write_reply(make_install_view(s)), write_reply(want));
}

// Results come in the order of the keys, not of the rows: carried is row 1 and verify row 0, yet
// Carried is first. A key is reported when its row has a failed status or carries a failure;
// nowhere has no row and is skipped, and the failed row written is left out because no key asks
// for it.
TEST(InstallView, TakeOverFailuresFollowTheKeys) {
  std::vector<AddonRow> rows(5);
  rows[0].key = "verify";
  rows[0].name = "Verify";
  rows[0].status = S::CouldntVerify;
  rows[1].key = "carried";
  rows[1].name = "Carried";
  rows[1].status = S::UpToDate;
  // The status alone would pass as fine; the attached failure is what gets this row reported.
  rows[1].failure = AddonFailure{"in_use", 16, true};
  rows[2].key = "fine";
  rows[2].status = S::UpToDate;
  rows[3].key = "fine";  // a later row with the same key is never looked at
  rows[3].status = S::CouldntWrite;
  rows[4].key = "written";
  rows[4].name = "Written";
  rows[4].status = S::CouldntWrite;

  const std::vector<std::string> keys = {"carried", "fine", "nowhere", "verify"};
  const std::vector<TakeOverFailure> want = {
      {"Carried", S::UpToDate, AddonFailure{"in_use", 16, true}},
      {"Verify", S::CouldntVerify, std::nullopt},
  };
  EXPECT_EQ(take_over_failures(rows, keys), want);
  EXPECT_TRUE(take_over_failures(rows, {}).empty());
  EXPECT_TRUE(take_over_failures({}, keys).empty());
}

// The name and the text after it can differ: WowUp goes with Wago and WowUp-CF with CurseForge.
// Wago is the one kind whose last member is false.
TEST(InstallView, UpdaterInfos) {
  struct Case {
    ManagerKind kind;
    UpdaterInfo want;
  };
  const Case cases[] = {
      {ManagerKind::CurseForge, {"curseforge", "CurseForge", "CurseForge", true}},
      {ManagerKind::Wago, {"wago", "Wago", "Wago", false}},
      {ManagerKind::WowUp, {"wowup", "WowUp", "Wago", true}},
      {ManagerKind::WowUpCf, {"wowup_cf", "WowUp-CF", "CurseForge", true}},
  };
  for (const Case& c : cases) EXPECT_EQ(updater_info(c.kind), c.want) << c.want.id;
}

TEST(StatusWords, RowStatusesKeepTheirFixedCodes) {
  // A word's position is the number of its enumerator, so couldnt_download has to be 12. Inserting
  // a status in the middle shifts the later ones and fails here; a status added at the end needs
  // its word here and a higher loop bound.
  const char* const words[] = {"not_managed",      "installed",         "manual_install",  "missing",
                               "unchecked",        "installed_outside", "outside_current", "outside_behind",
                               "up_to_date",       "update_available",  "changed_locally", "installed_separately",
                               "couldnt_download", "couldnt_verify",    "will_remove",     "couldnt_write",
                               "installing",       "updating"};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(addon_status_word(static_cast<AddonStatus>(i)), words[i]) << i;
  EXPECT_EQ(addon_status(AddonDiskState::OutsideBehind), S::OutsideBehind);
}

}  // namespace
}  // namespace brenmar

namespace brenmar {
namespace {

TEST(InstallView, ProgressPercent) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t done, total;
    std::optional<std::uint8_t> want;
  };
  // The percentage is rounded down, so 999 of 1000 gives 99 and 100 appears only once done reaches
  // the total. It is empty when the total is zero and capped at 100. The kMax rows rule out a
  // plain done * 100 in 64 bits, which would wrap; kMax / 2 is just under half and gives 49.
  const Case cases[] = {
      {0, 0, std::nullopt}, {5, 0, std::nullopt}, {0, 10, 0},           {9, 10, 90},
      {999, 1000, 99},      {10, 10, 100},        {20, 10, 100},  // more than declared
      {kMax, kMax, 100},    {kMax / 2, kMax, 49}, {kMax - 1, kMax, 99}, {1, kMax, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_percent(c.done, c.total), c.want) << c.done << "/" << c.total;
}

}  // namespace
}  // namespace brenmar
