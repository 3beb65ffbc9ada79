/*
 * Tests how a release statement is read into a ReleaseManifest: the values taken over, the install
 * order and the exact phrase of each refusal. Many tests change the sample statement by path and
 * pass it to run, which wraps it in a plan and calls the reader; others call the reader's helper
 * functions with small JSON texts. The plan is rebuilt from the changed statement on each run, so
 * its add-on entries stay in step with the statement's list. The refusals share one error kind, so
 * the phrase is what tells them apart.
 */
#include "signed_documents/release_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_names/file_name_rules.h"
#include "json/json_reader.h"
#include "signed_documents/parsed_json.h"
#include "signed_documents/plan_fixture.h"
#include "signed_documents/refusal_order.h"

namespace brenmar {
namespace {

using testing::JsonStep;
using testing::object;

// The tests judge paths and file names by the Windows rules on whatever platform they run, so a
// name such as "con" is refused everywhere.
const WindowsFileNameRules kRules;

// A verified plan around `statement`, its add-on entries read as the plan verifier does.
VerifiedPlan plan_of(const JsonValue& statement) {
  VerifiedPlan plan;
  plan.flavor = "retail";
  plan.manifest_digest = std::string(64, '0');
  plan.release_key_id = "release-production-0123456789ab";
  plan.attestation_key_id = "attestation-production-0123456789ab";
  plan.statement.value = statement;
  plan.release = 7;
  // The sample statement has no member for the expiry or the channel, so the manifest can get them
  // only from the plan. The first test relies on this when it expects Beta.
  plan.expires_at = testing::kCaseExpires;
  plan.channel = Channel::Beta;
  // A statement whose addons member is missing or not a list leaves plan.addons empty instead of
  // failing here, so that the reader itself refuses it.
  if (const JsonValue* addons = json_member(statement, "addons"); addons != nullptr && addons->is_array()) {
    for (const JsonValue& entry : *addons->as_array()) {
      auto addon = read_plan_addon(entry);
      // An entry that can't be read still takes up its place, so an index into plan.addons stays
      // equal to the index in the statement. If entry 0 is broken, plater is still at 1, and the
      // refusal is left to read_release_manifest.
      plan.addons.push_back(addon ? *addon : PlanAddon(PlanNotDownloadable{"?", std::nullopt, {}}));
    }
  }
  return plan;
}

std::expected<ReleaseManifest, VerifyError> run(const JsonValue& statement) {
  return read_release_manifest(plan_of(statement), kRules);
}

using testing::parse;

TEST(ReleaseManifest, ReadsAValidManifest) {
  const JsonValue statement = testing::plan_manifest(testing::plan_keyring());
  auto manifest = run(statement);
  ASSERT_TRUE(manifest) << manifest.error().detail;
  // A second plan from the same statement supplies the delivery entries expected below. Its
  // add-ons are in the statement's order: details 0, plater 1, weakauras 2.
  const VerifiedPlan plan = plan_of(statement);
  ReleaseManifest expected;
  expected.flavor = "retail";
  expected.flavor_name = "Retail";
  expected.published_at = "2025-06-01T12:00:00Z";
  // compact has no label in the statement, so its id is used as the label.
  expected.variants = {{"wide", "Wide screens"}, {"compact", "compact"}};
  // The list is in install order, so the delivery indexes run 2, 1, 0. weakauras leads with
  // installOrder 1, although its sort of 3 is the highest; the other two have no order and go by
  // sort, plater with 1 before details with 2. Only details has "required" set, and a missing
  // member reads as false.
  expected.addons = {
      ReleaseAddon{"weakauras", "WeakAuras", {}, std::nullopt, plan.addons[2], false},
      ReleaseAddon{"plater", "Plater", {"details"}, std::nullopt, plan.addons[1], false},
      ReleaseAddon{"details", "Details", {}, "Damage meter", plan.addons[0], true},
  };
  // Profiles keep the statement's order and don't follow the add-ons: the one for details stays
  // first although details installs last. The unknown method "hologram" is kept by name with
  // UpdateNeeded, and its settings of 5 are no reason to refuse it.
  expected.profiles = {
      ReleaseProfile{"details", "Raid", "file_copy", "Copied for you.", "wide", Performer::App, 3},
      ReleaseProfile{"plater", "Nameplates", "hologram", "Needs a newer app.", std::nullopt, Performer::UpdateNeeded,
                     1},
  };
  expected.layouts = {ReleaseLayout{"compact", "Import in edit mode.", 2}};
  expected.release_key_id = plan.release_key_id;
  expected.notes = "First release";
  expected.release = 7;
  expected.expires_at = testing::kCaseExpires;
  expected.channel = Channel::Beta;
  EXPECT_EQ(*manifest, expected);

  // plan_with_manifest has to return the plan unchanged along with the same manifest that a direct
  // read gives.
  auto both = plan_with_manifest(kRules, plan);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->plan, plan);
  EXPECT_EQ(both->manifest, expected);
}

// Add-on ids a, b, ..., z, a1, b1, ...
std::string addon_id(std::size_t i) {
  // The letter repeats every 26 ids and the number tells the rounds apart, so ids stay unique: 0
  // gives "a", 25 gives "z", 26 gives "a1" and 39 gives "n1". Lower-case letters and digits also
  // keep them within the identifier rule.
  std::string id(1, static_cast<char>('a' + i % 26));
  if (i >= 26) id += std::to_string(i / 26);
  return id;
}

TEST(ReleaseManifest, InstallOrder) {
  // An "installOrder" member (none: left out) and a "sort" per add-on.
  using Keys = std::vector<std::pair<std::optional<JsonValue>, std::int64_t>>;
  struct Row {
    const char* name;
    Keys order_and_sort;
    std::vector<std::string> ids;  // in install order
  };
  // Enough equal keys that an unstable sort reorders them: with an order at even
  // positions, without one at odd positions.
  Keys long_run;
  // The expected ids are built apart from the input: first the 20 even positions, which have an
  // order (a, c, e and so on), then the 20 odd ones (b, d, f and so on), each group in document
  // order.
  std::vector<std::string> long_run_ids;
  for (std::size_t i = 0; i < 40; ++i) {
    long_run.push_back({i % 2 == 0 ? std::optional<JsonValue>(JsonValue(1)) : std::nullopt, 0});
    if (i % 2 == 0) long_run_ids.push_back(addon_id(i));
  }
  for (std::size_t i = 1; i < 40; i += 2) long_run_ids.push_back(addon_id(i));
  // The keys are compared as order, then sort, then document position. In "then by sort", c and d
  // share order 5, so d with sort 1 goes before c with 9; a and b have no order and follow, b with
  // -2 before a with 3. In the bounds row, a has the highest order allowed and still goes before
  // d, which has no order and the lowest sort, so a missing order can't be treated as just a very
  // large number. 1.0 equals 1, so there the sort decides.
  const Row rows[] = {
      {"orders before none", {{2, 5}, {std::nullopt, 1}, {1, 9}}, {"c", "a", "b"}},
      {"ties keep the document's order", {{1, 4}, {1, 4}, {std::nullopt, 0}, {std::nullopt, 0}}, {"a", "b", "c", "d"}},
      {"then by sort", {{std::nullopt, 3}, {std::nullopt, -2}, {5, 9}, {5, 1}}, {"d", "c", "b", "a"}},
      {"negative orders first", {{0, 0}, {-1, 0}}, {"b", "a"}},
      {"null is no order", {{JsonValue(), 1}, {3, 9}, {std::nullopt, 0}}, {"b", "c", "a"}},
      {"a whole number written with a fraction", {{2.0, 0}, {1, 5}, {1.0, 4}}, {"c", "b", "a"}},
      {"orders and sorts at the bounds of the integer rule",
       {{kMaxJsonInteger, -kMaxJsonInteger},
        {-kMaxJsonInteger, kMaxJsonInteger},
        {std::nullopt, kMaxJsonInteger},
        {std::nullopt, -kMaxJsonInteger}},
       {"b", "a", "d", "c"}},
      {"a long run of ties", long_run, long_run_ids},
  };
  for (const Row& row : rows) {
    JsonValue statement = testing::plan_manifest(testing::plan_keyring());
    JsonArray addons;
    for (std::size_t i = 0; i < row.order_and_sort.size(); ++i) {
      const auto& [order, sort] = row.order_and_sort[i];
      // A manual entry needs no provider, which keeps it short, and it is still complete enough
      // for the plan's own reading. If that failed, the delivery would carry "?" and the id check
      // below would show it.
      JsonValue addon = object({{"id", addon_id(i)},
                                {"name", "Add-on"},
                                {"sort", sort},
                                {"dependsOn", JsonArray{}},
                                {"delivery", "manual"}});
      // A row without an order leaves the member out, while a row with JsonValue() writes a null.
      // Both must sort as having no order, but they reach the reader by different ways.
      if (order) testing::set_member(addon, "installOrder", *order);
      addons.push_back(std::move(addon));
    }
    testing::set_member(statement, "addons", std::move(addons));
    // The sample profiles name details and plater, which the new list lacks, so they would be
    // refused as profiles of no addon in the release. The layout can stay, as it names only a
    // variant.
    testing::set_member(statement, "profiles", JsonArray{});
    auto manifest = run(statement);
    ASSERT_TRUE(manifest) << row.name << ": " << manifest.error().detail;
    std::vector<std::string> ids;
    for (const ReleaseAddon& addon : manifest->addons) {
      ids.push_back(addon.id);
      // Each add-on keeps its own delivery entry through the sort.
      EXPECT_EQ(plan_addon_id(addon.delivery), addon.id) << row.name;
    }
    EXPECT_EQ(ids, row.ids) << row.name;
  }
}

TEST(ReleaseManifest, RefusalsInCheckOrder) {
  using Change = std::pair<std::string, std::function<void(JsonValue&)>>;
  // Makes one table row from a path and a value. With std::nullopt the member is taken out,
  // whereas JsonValue() sets it to null, and the reader may treat the two differently.
  auto member = [](std::string name, std::vector<JsonStep> path, std::optional<JsonValue> value) -> Change {
    // The path and value are moved into the function because it runs long after this call has
    // returned, and more than once: alone, and again for each earlier row.
    return {std::move(name), [path = std::move(path), value = std::move(value)](JsonValue& statement) {
              testing::edit_json(statement, path, value);
            }};
  };
  // A step into a list is a std::size_t and a step into an object is a text, so the indexes are
  // given that type here.
  const std::size_t first = 0;
  const std::size_t second = 1;
  // The rows must follow the reader's checks. A row that removes or replaces a container must also
  // come before the rows that edit inside it, because changes are applied from the last row
  // upwards: the layout's members are edited first and only then is "layouts" taken out. The other
  // way round, the path would no longer exist. The flavor and release objects are checked first,
  // but their name, date and notes come at the very end. The limits are tried one step beyond: 65
  // characters, and 10'485'761 bytes, which is 10 MiB plus one.
  const std::vector<Change> changes = {
      member("no flavor", {"flavor"}, std::nullopt),
      member("no release", {"release"}, std::nullopt),
      member("no variants", {"variants"}, std::nullopt),
      member("variants an object", {"variants"}, JsonValue(JsonObject{})),
      member("a variant id in capitals", {"variants", first, "id"}, JsonValue("Wide")),
      member("a variant id with an underscore", {"variants", first, "id"}, JsonValue("wide_1")),
      member("a variant id of 65 characters", {"variants", first, "id"}, JsonValue(std::string(65, 'w'))),
      member("an empty variant", {"variants", second}, JsonValue(JsonObject{})),
      member("add-ons a text", {"addons"}, JsonValue("details")),
      member("an add-on id in capitals", {"addons", first, "id"}, JsonValue("Details")),
      member("an add-on without a name", {"addons", first, "name"}, JsonValue("")),
      member("an add-on sort of 1.5", {"addons", first, "sort"}, JsonValue(1.5)),
      member("an add-on sort past the integer rule", {"addons", first, "sort"}, JsonValue(9'007'199'254'740'992.0)),
      member("an install order as a text", {"addons", first, "installOrder"}, JsonValue("1")),
      member("an install order past the integer rule", {"addons", first, "installOrder"},
             JsonValue(-9'007'199'254'740'992.0)),
      member("no dependencies", {"addons", first, "dependsOn"}, std::nullopt),
      member("a dependency naming a number", {"addons", first, "dependsOn"},
             JsonValue(JsonArray{object({{"addon", 5}})})),
      member("a summary that is a number", {"addons", first, "summary"}, JsonValue(5)),
      member("no profiles", {"profiles"}, std::nullopt),
      member("a profile of an unknown add-on", {"profiles", first, "addon"}, JsonValue("nothing")),
      member("a strategy that is a text", {"profiles", first, "strategy"}, JsonValue("copy")),
      member("a method that is a number", {"profiles", first, "strategy", "method"}, JsonValue(5)),
      member("a copy out of the game folder", {"profiles", first, "strategy", "settings", "path"}, JsonValue("../x")),
      member("the wrong performer", {"profiles", first, "strategy", "performer"}, JsonValue("person")),
      member("no file for a copy", {"profiles", first, "file"}, JsonValue()),
      member("a file over 10 MiB", {"profiles", first, "file", "size"}, JsonValue(10'485'761)),
      member("no profile name", {"profiles", first, "profile"}, std::nullopt),
      member("a version as a text", {"profiles", first, "version"}, JsonValue("3")),
      member("a variant not offered", {"profiles", first, "variant"}, JsonValue("huge")),
      member("empty instructions", {"profiles", first, "instructions"}, JsonValue("")),
      member("no layouts", {"layouts"}, std::nullopt),
      member("a layout file without a type", {"layouts", first, "file", "contentType"}, JsonValue("")),
      member("a layout without a variant", {"layouts", first, "variant"}, std::nullopt),
      member("a layout of a variant not offered", {"layouts", first, "variant"}, JsonValue("huge")),
      member("a layout version of null", {"layouts", first, "version"}, JsonValue()),
      member("a layout without instructions", {"layouts", first, "instructions"}, std::nullopt),
      member("a flavor name that is a number", {"flavor", "name"}, JsonValue(5)),
      member("no publication date", {"release", "publishedAt"}, std::nullopt),
      member("notes that are a number", {"release", "notes"}, JsonValue(5)),
  };
  // One phrase per row above, matched by position, so a row added there needs its phrase at the
  // same place here. Rows that hit the same check repeat the phrase, as the four variant rows do,
  // and so prove nothing about the order among themselves.
  const std::vector<std::string_view> phrases = {
      "flavor",
      "release",
      "variants",
      "variants",
      "a variant",
      "a variant",
      "a variant",
      "a variant",
      "addons",
      "an addon's id",
      "an addon's name",
      "an addon's order",
      "an addon's order",
      "an addon's install order",
      "an addon's install order",
      "an addon's dependencies",
      "a dependency",
      "summary",
      "profiles",
      "a profile of no addon in the release",
      "a profile's strategy",
      "a profile's method",
      "a copy path leaves the game folder or is unsafe",
      "a profile names the wrong performer",
      "a profile's file",
      "a profile's file",
      "a profile's name",
      "a profile's version",
      "a variant the release does not offer",
      "a profile's instructions",
      "layouts",
      "a layout's file",
      "a layout's variant",
      "a variant the release does not offer",
      "a layout's version",
      "a layout's instructions",
      "the flavour's name",
      "the release date",
      "notes",
  };
  std::vector<VerifyError> expected;
  for (std::string_view phrase : phrases) expected.push_back(verify_error(VerifyKind::ManifestMalformed, phrase));
  // Each changed statement goes through run, so the plan's add-on entries are read again after the
  // change and don't keep the valid ones.
  testing::check_refusal_order(testing::plan_manifest(testing::plan_keyring()), changes, expected,
                               [](const JsonValue& statement) { return run(statement); });
}

// The sample statement with a sound profile of each further apply method after its two.
JsonValue every_method_manifest() {
  // The sample already holds a file_copy profile at 0 and an unknown method at 1. Those added here
  // take 2 to 5 in the order manual, adapter, import_string, saved_variables, and the next test
  // addresses them by these numbers.
  JsonValue statement = testing::plan_manifest(testing::plan_keyring());
  const JsonValue file = object({{"size", 10}, {"sha256", testing::kFileSha}, {"contentType", "text/plain"}});
  // Only the strategy differs between the added profiles. They name no variant, which a profile
  // may leave out.
  auto profile = [&file](JsonValue strategy) {
    return object({{"addon", "details"},
                   {"strategy", std::move(strategy)},
                   {"file", file},
                   {"profile", "Main"},
                   {"version", 1},
                   {"instructions", "Follow the steps."}});
  };
  // The list is copied out, extended and then put back, so the statement isn't changed while its
  // own list is being read.
  JsonArray list = *json_member(statement, "profiles")->as_array();
  list.push_back(profile(object({{"method", "manual"}, {"settings", JsonObject{}}, {"performer", "person"}})));
  // An adapter names its performer twice, in its settings and in the strategy, and the two must
  // agree.
  list.push_back(profile(
      object({{"method", "adapter"},
              {"settings", object({{"performer", "companion"}, {"name", "elvui"}, {"config", object({{"scale", 1}})}})},
              {"performer", "companion"}})));
  list.push_back(profile(object(
      {{"method", "import_string"}, {"settings", object({{"profileName", "Main"}})}, {"performer", "companion"}})));
  list.push_back(profile(object({{"method", "saved_variables"},
                                 {"settings", object({{"file", "Details.lua"}, {"scope", "character"}})},
                                 {"performer", "app"}})));
  testing::set_member(statement, "profiles", std::move(list));
  return statement;
}

// Every phrase of the apply methods, each from one member of a sound profile.
TEST(ReleaseManifest, EachMethodsPhraseFromOneMember) {
  const JsonValue sound = every_method_manifest();
  // The unchanged statement must be accepted first. Otherwise a refusal below could come from a
  // fault that was there already and not from the one member changed.
  auto manifest = run(sound);
  ASSERT_TRUE(manifest) << manifest.error().detail;
  std::vector<Performer> performers;
  for (const ReleaseProfile& p : manifest->profiles) performers.push_back(p.performer);
  EXPECT_EQ(performers, (std::vector<Performer>{Performer::App, Performer::UpdateNeeded, Performer::Person,
                                                Performer::Companion, Performer::Companion, Performer::App}));

  // Positions in the profiles list of every_method_manifest, which must be changed together with
  // the order there.
  constexpr std::size_t kCopy = 0;
  constexpr std::size_t kUnknown = 1;
  constexpr std::size_t kManual = 2;
  constexpr std::size_t kAdapter = 3;
  constexpr std::size_t kImport = 4;
  constexpr std::size_t kSaved = 5;
  struct Row {
    const char* name;
    std::vector<JsonStep> member;
    std::optional<JsonValue> value;
    std::string_view phrase;
  };
  // Some rows also show that settings are checked before the performer. An adapter whose settings
  // say "person" no longer matches the strategy's "companion" either, yet the adapter's own phrase
  // is expected. Likewise, the unknown method turned manual has no performer, which a manual
  // profile needs, but its settings of 5 are reported first.
  const Row rows[] = {
      {"manual settings that are a text",
       {"profiles", kManual, "strategy", "settings"},
       JsonValue("x"),
       "manual settings are malformed"},
      {"an unknown method turned manual, with a number for settings",
       {"profiles", kUnknown, "strategy", "method"},
       JsonValue("manual"),
       "manual settings are malformed"},
      {"a copy without settings", {"profiles", kCopy, "strategy", "settings"}, std::nullopt, "a copy names no path"},
      {"a copy whose path is a number",
       {"profiles", kCopy, "strategy", "settings", "path"},
       JsonValue(5),
       "a copy names no path"},
      {"a copy to an absolute path",
       {"profiles", kCopy, "strategy", "settings", "path"},
       JsonValue("/WTF/x.lua"),
       "a copy path leaves the game folder or is unsafe"},
      {"an adapter for the person",
       {"profiles", kAdapter, "strategy", "settings", "performer"},
       JsonValue("person"),
       "an adapter names no adapter, performer and configuration"},
      {"an adapter without a name",
       {"profiles", kAdapter, "strategy", "settings", "name"},
       std::nullopt,
       "an adapter names no adapter, performer and configuration"},
      {"an adapter whose configuration is a text",
       {"profiles", kAdapter, "strategy", "settings", "config"},
       JsonValue("{}"),
       "an adapter names no adapter, performer and configuration"},
      {"an import of an empty profile name",
       {"profiles", kImport, "strategy", "settings", "profileName"},
       JsonValue(""),
       "an import names no profile"},
      {"an import without settings",
       {"profiles", kImport, "strategy", "settings"},
       std::nullopt,
       "an import names no profile"},
      {"SavedVariables without a file",
       {"profiles", kSaved, "strategy", "settings", "file"},
       std::nullopt,
       "a SavedVariables file is unnamed"},
      {"SavedVariables settings of null",
       {"profiles", kSaved, "strategy", "settings"},
       JsonValue(),
       "a SavedVariables file is unnamed"},
      {"SavedVariables of the realm",
       {"profiles", kSaved, "strategy", "settings", "scope"},
       JsonValue("realm"),
       "a SavedVariables file is not a plain .lua name with its scope"},
      {"SavedVariables in a folder",
       {"profiles", kSaved, "strategy", "settings", "file"},
       JsonValue("WTF/Details.lua"),
       "a SavedVariables file is not a plain .lua name with its scope"},
      {"SavedVariables of a text file",
       {"profiles", kSaved, "strategy", "settings", "file"},
       JsonValue("Details.txt"),
       "a SavedVariables file is not a plain .lua name with its scope"},
      {"an import done by the app",
       {"profiles", kImport, "strategy", "performer"},
       JsonValue("app"),
       "a profile names the wrong performer"},
      {"SavedVariables without a file object", {"profiles", kSaved, "file"}, JsonValue(), "a profile's file"},
  };
  for (const Row& row : rows) {
    // Each row starts from a fresh copy, so an earlier row's fault can't be the one that is
    // reported.
    JsonValue statement = sound;
    testing::edit_json(statement, row.member, row.value);
    auto refused = run(statement);
    ASSERT_FALSE(refused) << row.name;
    EXPECT_EQ(refused.error(), verify_error(VerifyKind::ManifestMalformed, row.phrase)) << row.name;
  }
}

TEST(ReleaseManifest, IdentifiersAtTheEdgesOfTheRule) {
  struct Row {
    std::string id;
    bool accepted;
  };
  // An id has 1 to 64 characters, each a lower-case letter, a digit or a hyphen. A lone hyphen is
  // enough, while a dot, an accented letter, an empty text and a 65th character are refused.
  const Row rows[] = {
      {"a", true},       {std::string(64, 'w'), true},  {"wide-2", true},
      {"-", true},       {std::string(65, 'w'), false}, {"", false},
      {"wide.2", false}, {"wid\u00e9", false},
  };
  for (const Row& row : rows) {
    // Variants and add-ons follow the same rule, but each has its own phrase when an id breaks it.
    for (const char* list : {"variants", "addons"}) {
      JsonValue statement = testing::plan_manifest(testing::plan_keyring());
      // When the first add-on is renamed, plater still depends on "details", which is then not in
      // the list. The accepted rows show that the reader doesn't refuse a dependency on an add-on
      // the release lacks.
      testing::edit_json(statement, {list, std::size_t{0}, "id"}, JsonValue(row.id));
      // The profile and the layout name the first variant and add-on by their old ids.
      testing::edit_json(statement, {"profiles"}, JsonValue(JsonArray{}));
      testing::edit_json(statement, {"layouts"}, JsonValue(JsonArray{}));
      auto manifest = run(statement);
      EXPECT_EQ(manifest.has_value(), row.accepted) << list << " " << row.id;
      if (!manifest) {
        EXPECT_EQ(manifest.error().detail, std::string_view(list) == "variants" ? "a variant" : "an addon's id")
            << row.id;
      }
    }
  }
}

TEST(ReleaseManifest, EmptyListsAndNullsAreAccepted) {
  JsonValue statement = testing::plan_manifest(testing::plan_keyring());
  testing::edit_json(statement, {"profiles"}, JsonValue(JsonArray{}));
  testing::edit_json(statement, {"layouts"}, JsonValue(JsonArray{}));
  testing::edit_json(statement, {"release", "notes"}, JsonValue());
  testing::edit_json(statement, {"addons", std::size_t{0}, "summary"}, JsonValue());
  // Unlike a summary of the wrong type, a "required" that isn't a boolean is no reason to refuse
  // the statement: it reads as false.
  testing::edit_json(statement, {"addons", std::size_t{0}, "required"}, JsonValue("yes"));
  auto manifest = run(statement);
  ASSERT_TRUE(manifest) << manifest.error().detail;
  EXPECT_TRUE(manifest->profiles.empty());
  EXPECT_TRUE(manifest->layouts.empty());
  EXPECT_EQ(manifest->notes, std::nullopt);
  // details is first in the statement but last in install order, hence back() here and index 0 in
  // the edits above.
  EXPECT_EQ(manifest->addons.back().id, "details");
  EXPECT_EQ(manifest->addons.back().summary, std::nullopt);
  EXPECT_FALSE(manifest->addons.back().required);
}

TEST(ReleaseManifest, ProfileSettingsByMethod) {
  struct Row {
    const char* method;
    const char* settings;  // nullptr: missing
    // There are three outcomes: a performer for a known method with sound settings, an empty
    // optional for a method the reader doesn't know, and the phrase for settings that are refused.
    std::expected<std::optional<Performer>, std::string_view> read;
  };
  using R = std::expected<std::optional<Performer>, std::string_view>;
  // Wraps a phrase as the error, so that a refusal in the table can't be taken for a value.
  auto no = [](std::string_view phrase) { return R(std::unexpected(phrase)); };
  constexpr std::string_view kManual = "manual settings are malformed";
  constexpr std::string_view kNoPath = "a copy names no path";
  constexpr std::string_view kUnsafe = "a copy path leaves the game folder or is unsafe";
  constexpr std::string_view kAdapter = "an adapter names no adapter, performer and configuration";
  constexpr std::string_view kImport = "an import names no profile";
  constexpr std::string_view kUnnamed = "a SavedVariables file is unnamed";
  constexpr std::string_view kPlain = "a SavedVariables file is not a plain .lua name with its scope";
  // A path that is missing or not a text means no path is named, but an empty text counts as a
  // path and is refused as unsafe. Paths are relative with "/" between parts; empty, "." and ".."
  // parts, a NUL, a colon and the device name "con" are refused. For saved_variables the name has
  // to end in ".lua", so ".lua" and "..lua" pass while "lua" doesn't. Method names are matched by
  // exact case: "Manual" is an unknown method, so its settings of 5 aren't checked.
  const Row rows[] = {
      {"manual", nullptr, Performer::Person},
      {"manual", "null", Performer::Person},
      {"manual", "{}", Performer::Person},
      {"manual", R"({"note":"x"})", Performer::Person},
      {"manual", R"("text")", no(kManual)},
      {"manual", "5", no(kManual)},
      {"manual", "[]", no(kManual)},
      {"file_copy", R"({"path":"WTF/Account/SavedVariables/Details.lua"})", Performer::App},
      {"file_copy", R"({"path":"Interface/AddOns/x.txt"})", Performer::App},
      {"file_copy", nullptr, no(kNoPath)},
      {"file_copy", R"({"path":5})", no(kNoPath)},
      {"file_copy", R"("WTF/x")", no(kNoPath)},
      {"file_copy", R"({"path":"../x"})", no(kUnsafe)},
      {"file_copy", R"({"path":"/etc/passwd"})", no(kUnsafe)},
      {"file_copy", R"({"path":"WTF//x"})", no(kUnsafe)},
      {"file_copy", R"({"path":"WTF/./x"})", no(kUnsafe)},
      {"file_copy", R"({"path":""})", no(kUnsafe)},
      {"file_copy", R"({"path":"WTF/a\u0000b"})", no(kUnsafe)},
      {"file_copy", R"({"path":"WTF/con"})", no(kUnsafe)},
      {"file_copy", R"({"path":"WTF/a:b"})", no(kUnsafe)},
      {"adapter", R"({"performer":"app","name":"elv","config":{}})", Performer::App},
      {"adapter", R"({"performer":"companion","name":"elv","config":{"a":1}})", Performer::Companion},
      {"adapter", R"({"performer":"person","name":"elv","config":{}})", no(kAdapter)},
      {"adapter", R"({"performer":"app","name":"","config":{}})", no(kAdapter)},
      {"adapter", R"({"performer":"app","name":"elv","config":[]})", no(kAdapter)},
      {"adapter", R"({"performer":"app","name":"elv"})", no(kAdapter)},
      {"adapter", nullptr, no(kAdapter)},
      {"import_string", R"({"profileName":"Main"})", Performer::Companion},
      {"import_string", R"({"profileName":""})", no(kImport)},
      {"import_string", "null", no(kImport)},
      {"saved_variables", R"({"file":"Details.lua","scope":"account"})", Performer::App},
      {"saved_variables", R"({"file":"Details.lua","scope":"character"})", Performer::App},
      {"saved_variables", R"({"file":".lua","scope":"account"})", Performer::App},
      {"saved_variables", R"({"file":"Details.lua","scope":"realm"})", no(kPlain)},
      {"saved_variables", R"({"file":"Details.lua"})", no(kPlain)},
      {"saved_variables", R"({"file":"WTF/Details.lua","scope":"account"})", no(kPlain)},
      {"saved_variables", R"({"file":"Details.txt","scope":"account"})", no(kPlain)},
      {"saved_variables", R"({"file":"lua","scope":"account"})", no(kPlain)},
      {"saved_variables", R"({"file":"..lua","scope":"account"})", Performer::App},
      {"saved_variables", R"({"file":"a|b.lua","scope":"account"})", no(kPlain)},
      {"saved_variables", R"({"file":5,"scope":"account"})", no(kUnnamed)},
      {"saved_variables", R"({"scope":"account"})", no(kUnnamed)},
      {"saved_variables", nullptr, no(kUnnamed)},
      {"hologram", R"("anything")", std::nullopt},
      {"Manual", "5", std::nullopt},
      {"", nullptr, std::nullopt},
  };
  for (const Row& row : rows) {
    // A missing member is passed as a null pointer, but the text "null" is passed as a pointer to
    // a JSON null. Manual accepts both, and an import refuses the null with the same phrase as an
    // empty profile name.
    const JsonValue settings = row.settings != nullptr ? parse(row.settings) : JsonValue();
    const auto read = read_profile_settings(row.method, row.settings != nullptr ? &settings : nullptr, kRules);
    EXPECT_EQ(read, row.read) << row.method << " " << (row.settings != nullptr ? row.settings : "(missing)");
  }
}

TEST(ReleaseManifest, ProfileFileAndPerformerRules) {
  struct Row {
    const char* name;
    const char* strategy;
    const char* file;
    std::optional<Performer> performer;  // none: refused
  };
  // A size of 0 is valid, so this is a sound file object for the rows that need one.
  const char* kFile =
      R"({"size":0,"sha256":"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210","contentType":"x"})";
  // A manual profile may go without a file, while an import may not. A file that is present is
  // checked even when the method is unknown, so a size of -1 is refused there although a null is
  // accepted. The strategy's performer must equal the one that the method or the adapter's
  // settings give: settings for the app with a strategy for the companion are refused. For an
  // unknown method the performer isn't looked at, so 5 passes.
  const Row rows[] = {
      {"a manual profile may have no file", R"({"method":"manual","performer":"person"})", "null", Performer::Person},
      {"a manual profile with a file", R"({"method":"manual","performer":"person"})", kFile, Performer::Person},
      {"a manual profile done by the app", R"({"method":"manual","performer":"app"})", "null", std::nullopt},
      {"a manual profile without a performer", R"({"method":"manual"})", "null", std::nullopt},
      {"an import needs its file",
       R"({"method":"import_string","settings":{"profileName":"P"},"performer":"companion"})", "null", std::nullopt},
      {"an import with its file",
       R"({"method":"import_string","settings":{"profileName":"P"},"performer":"companion"})", kFile,
       Performer::Companion},
      {"an unknown method is not checked", R"({"method":"later","performer":5})", "null", Performer::UpdateNeeded},
      {"an unknown method with a bad file", R"({"method":"later"})", R"({"size":-1})", std::nullopt},
      {"an adapter's performer is its settings'",
       R"({"method":"adapter","settings":{"performer":"companion","name":"n","config":{}},"performer":"companion"})",
       kFile, Performer::Companion},
      {"an adapter named for the app, done by the companion",
       R"({"method":"adapter","settings":{"performer":"app","name":"n","config":{}},"performer":"companion"})", kFile,
       std::nullopt},
  };
  for (const Row& row : rows) {
    JsonValue statement = testing::plan_manifest(testing::plan_keyring());
    // This replaces the whole strategy, so nothing of the sample's copy settings is left for the
    // new method to pick up.
    testing::edit_json(statement, {"profiles", std::size_t{0}, "strategy"}, parse(row.strategy));
    testing::edit_json(statement, {"profiles", std::size_t{0}, "file"}, parse(row.file));
    auto manifest = run(statement);
    if (row.performer) {
      ASSERT_TRUE(manifest) << row.name << ": " << manifest.error().detail;
      // Profiles keep the statement's order, so the edited one is still at 0.
      EXPECT_EQ(manifest->profiles[0].performer, *row.performer) << row.name;
    } else {
      EXPECT_FALSE(manifest) << row.name;
    }
  }
}

TEST(ReleaseManifest, FileObjects) {
  const std::string sha = testing::kFileSha;
  struct Row {
    std::string file;
    bool accepted;
  };
  // The digest is spliced in between two raw strings, the first of which ends just after the
  // opening quote of its value. The size is a whole number from 0 to 10485760, both included, so
  // 10485761, -1 and 1.5 fail. The digest must be in lower case and the content type must not be
  // empty. Members the reader doesn't know, such as "extra", are ignored.
  const Row rows[] = {
      {R"({"size":0,"sha256":")" + sha + R"(","contentType":"a"})", true},
      {R"({"size":10485760,"sha256":")" + sha + R"(","contentType":"a","extra":1})", true},
      {R"({"size":10485761,"sha256":")" + sha + R"(","contentType":"a"})", false},
      {R"({"size":-1,"sha256":")" + sha + R"(","contentType":"a"})", false},
      {R"({"size":1.5,"sha256":")" + sha + R"(","contentType":"a"})", false},
      {R"({"sha256":")" + sha + R"(","contentType":"a"})", false},
      {R"({"size":1,"sha256":"FEDCBA9876543210fedcba9876543210fedcba9876543210fedcba9876543210","contentType":"a"})",
       false},
      {R"({"size":1,"contentType":"a"})", false},
      {R"({"size":1,"sha256":")" + sha + R"(","contentType":""})", false},
      {R"({"size":1,"sha256":")" + sha + R"("})", false},
      {R"([1])", false},
  };
  for (const Row& row : rows) EXPECT_EQ(check_file_object(parse(row.file)), row.accepted) << row.file;
}

TEST(ReleaseManifest, VariantChoiceAndNotes) {
  // This list is what the release offers. A choice is checked against the ids only, never against
  // labels such as "Wide".
  const std::vector<ReleaseVariant> variants = {{"wide", "Wide"}, {"compact", "compact"}};
  using V = std::expected<std::optional<std::string>, std::string_view>;
  const V not_offered = std::unexpected("a variant the release does not offer");
  // Leaving the variant out and setting it to null both mean no choice, which is a value and not
  // an error. That is enough for a profile, but a layout without a variant is refused by the
  // reader with a phrase of its own.
  EXPECT_EQ(read_variant_choice(parse(R"({})"), variants), V(std::nullopt));
  EXPECT_EQ(read_variant_choice(parse(R"({"variant":null})"), variants), V(std::nullopt));
  EXPECT_EQ(read_variant_choice(parse(R"({"variant":"compact"})"), variants), V("compact"));
  // The comparison is exact, so a capital letter is enough for a refusal. A number gets the same
  // phrase as an unknown id.
  EXPECT_EQ(read_variant_choice(parse(R"({"variant":"Compact"})"), variants), not_offered);
  EXPECT_EQ(read_variant_choice(parse(R"({"variant":1})"), variants), not_offered);
  // With no variants on offer any named choice is refused; an empty list doesn't mean that
  // everything is allowed.
  EXPECT_EQ(read_variant_choice(parse(R"({"variant":"wide"})"), {}), not_offered);

  EXPECT_EQ(read_release_notes(parse(R"({})")), V(std::nullopt));
  EXPECT_EQ(read_release_notes(parse(R"({"notes":null})")), V(std::nullopt));
  // Empty notes stay an empty text and don't become "no notes". Names and instructions differ
  // here, as they are refused when empty.
  EXPECT_EQ(read_release_notes(parse(R"({"notes":""})")), V(""));
  EXPECT_EQ(read_release_notes(parse(R"({"notes":5})")), V(std::unexpected("notes")));
}

}  // namespace
}  // namespace brenmar
