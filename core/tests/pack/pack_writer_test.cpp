/*
 * Checks how a Pack is turned into JSON text and ids for formats 2 to 11. Golden packs from the
 * fixtures are written whole and compared with stored texts. The other tests change one aspect of
 * such a pack, convert it with pack_to_json and read members back with json_member. The format
 * number decides which members appear, so several tests reuse the same data and alter only that
 * number. Derived ids are recomputed here from the exact strings that get hashed, and two are
 * pinned as literals.
 */
#include "pack/pack_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "hash/sha256.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "pack_fixtures.h"
#include "time/time_text.h"

namespace brenmar {
namespace {

using testing::golden_pack_format11;
using testing::golden_pack_format2;
using testing::golden_pack_format5;

TEST(PackWriter, GoldenTextsAndContentIds) {
  struct Case {
    Pack pack;
    std::string_view text;
  };
  const Case cases[] = {{golden_pack_format2(), testing::kGoldenFormat2},
                        {golden_pack_format5(), testing::kGoldenFormat5},
                        {golden_pack_format11(), testing::kGoldenFormat11}};
  for (const Case& c : cases) {
    EXPECT_EQ(pack_canonical_text(c.pack), c.text) << "format " << c.pack.format;
    EXPECT_EQ(pack_content_id(c.pack), c.pack.id) << "format " << c.pack.format;
    // Passing false leaves out the "id" member even though the pack has an id.
    EXPECT_EQ(json_member(pack_to_json(c.pack, false), "id"), nullptr);
  }
}

TEST(PackWriter, ProfileIds) {
  struct Case {
    const GameFlavor* flavor;
    const char* folder;
    std::optional<Resolution> resolution;
    std::string hashed;
  };
  // Only 1080p and ultrawide add a suffix to the hashed text. 1440p hashes the same string as no
  // resolution at all, so those two share one id.
  const std::vector<Case> cases = {
      {&retail_flavor(), "Details", Resolution::k1080p, "profile:retail:Details:1080p"},
      {&retail_flavor(), "Details", Resolution::kUltrawide, "profile:retail:Details:ultrawide"},
      {&retail_flavor(), "Details", Resolution::k1440p, "profile:retail:Details"},
      {&retail_flavor(), "Details", std::nullopt, "profile:retail:Details"},
      {&forever_flavor(), "Details", std::nullopt, "profile:forever:Details"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(derive_profile_id(*c.flavor, c.folder, c.resolution), "p-" + sha256_hex(c.hashed).substr(0, 8))
        << c.hashed;
  }
  // A literal catches a change in sha256_hex or in the hashed string that would shift both sides
  // of the comparison above.
  EXPECT_EQ(derive_profile_id(retail_flavor(), "Details", std::nullopt), "p-2917c055");
  EXPECT_NE(derive_profile_id(retail_flavor(), "Details", Resolution::k1080p),
            derive_profile_id(retail_flavor(), "Details", Resolution::kUltrawide));

  // Up to format 5 the id is derived from the folder, whatever is stored.
  Pack pack = golden_pack_format5();
  EXPECT_EQ(profile_id(pack, pack.profiles[1]), derive_profile_id(retail_flavor(), "Bagnon", std::nullopt));
  pack.format = 6;
  // From format 6 the stored id counts: the same entry that gave a hash of its folder in format 5
  // now gives "other".
  EXPECT_EQ(profile_id(pack, pack.profiles[1]), "other");
}

TEST(PackWriter, CooldownNamesAndIds) {
  EXPECT_EQ(default_cooldown_name(retail_flavor(), "DEATHKNIGHT", std::nullopt), "Death Knight");
  EXPECT_EQ(default_cooldown_name(retail_flavor(), "WARRIOR", 71), "Warrior (Arms)");
  // A specialization number without a known name is put in the parentheses itself.
  EXPECT_EQ(default_cooldown_name(retail_flavor(), "WARRIOR", 999), "Warrior (999)");
  struct Case {
    const GameFlavor* flavor;
    const char* cls;
    std::optional<std::uint64_t> specialization;
    const char* name;
    std::string id;
  };
  // A layout with its default name gets a readable id, the class plus "_71" or the like when a
  // specialization is set. Any other name gets "c_" and the first 8 hex digits of a hash over
  // flavor, class, specialization and name. With no specialization its slot stays empty, which
  // leaves two colons in a row.
  const std::vector<Case> cases = {
      {&retail_flavor(), "WARRIOR", 71, "Warrior (Arms)", "WARRIOR_71"},
      {&forever_flavor(), "MAGE", std::nullopt, "Mage", "MAGE"},
      {&retail_flavor(), "WARRIOR", 999, "Warrior (999)", "WARRIOR_999"},
      {&retail_flavor(), "WARRIOR", 71, "Warrior (Mine)",
       "c_" + sha256_hex(std::string_view("cooldown:retail:WARRIOR:71:Warrior (Mine)")).substr(0, 8)},
      {&retail_flavor(), "WARRIOR", std::nullopt, "Warrior (Mine)",
       "c_" + sha256_hex(std::string_view("cooldown:retail:WARRIOR::Warrior (Mine)")).substr(0, 8)},
      {&forever_flavor(), "WARRIOR", std::nullopt, "Warrior (Mine)",
       "c_" + sha256_hex(std::string_view("cooldown:forever:WARRIOR::Warrior (Mine)")).substr(0, 8)},
      // A default name of another specialization is no default name of this one.
      {&retail_flavor(), "WARRIOR", 72, "Warrior (Arms)",
       "c_" + sha256_hex(std::string_view("cooldown:retail:WARRIOR:72:Warrior (Arms)")).substr(0, 8)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cooldown_layout_id(*c.flavor, c.cls, c.specialization, c.name), c.id) << c.name;
  }
  // This id is also the member name under which the format tests below look up the second cooldown
  // layout.
  EXPECT_EQ(cooldown_layout_id(retail_flavor(), "WARRIOR", 71, "Warrior (Mine)"), "c_4dd4669a");
}

// Which members are written, format by format.
TEST(PackWriter, MembersFollowTheFormat) {
  Pack base = golden_pack_format11();
  base.cooldown_contents[0].tree = 2;  // the writer does not judge the flavor
  // Both bounds are inclusive, and present tells whether the member is in a finished document.
  struct Gate {
    const char* what;
    std::int64_t from;
    std::int64_t to;
    std::function<bool(const JsonValue&)> present;
  };
  // These helpers build predicates that capture their arguments by value, because the predicates
  // outlive the helper call. Apart from the last lookup they dereference without a null check, so
  // the enclosing member must exist in each format where they run.
  auto top = [](const char* key) { return [key](const JsonValue& d) { return json_member(d, key) != nullptr; }; };
  auto group = [](const char* key) {
    return
        [key](const JsonValue& d) { return json_member((*json_member(d, "addons")->as_array())[1], key) != nullptr; };
  };
  auto profile = [](std::size_t i, const char* key) {
    return [i, key](const JsonValue& d) {
      return json_member((*json_member(d, "profiles")->as_array())[i], key) != nullptr;
    };
  };
  auto cooldown = [](const char* id, const char* key) {
    return [id, key](const JsonValue& d) {
      return json_member(*json_member(*json_member(d, "cooldowns"), id), key) != nullptr;
    };
  };
  // Old and new members hand over without overlap: "profile" ends at 4 where "profiles" starts at
  // 5, and "editMode" and the top-level "resolution" end at 7 where "layouts" and the per-profile
  // "resolution" start at 8. A lower bound of 2 means present from the first format the loop
  // tries.
  const std::vector<Gate> gates = {
      {"profiles", 5, 11, top("profiles")},
      {"profile", 2, 4, top("profile")},
      {"layouts", 8, 11, top("layouts")},
      {"resolution", 2, 7, top("resolution")},
      {"editMode", 2, 7, top("editMode")},
      {"modulesOff", 10, 11, top("modulesOff")},
      {"cooldowns", 2, 11, top("cooldowns")},
      {"group interface", 6, 11, group("interface")},
      {"group title", 7, 11, group("title")},
      {"group curseforge", 4, 11, group("curseforge")},
      {"profile resolution", 8, 11, profile(1, "resolution")},
      {"profile madeWith", 11, 11, profile(0, "madeWith")},
      {"profile pastedAt", 5, 11, profile(2, "pastedAt")},
      {"cooldown class", 5, 11, cooldown("WARRIOR_71", "class")},
      {"cooldown spec", 5, 11, cooldown("WARRIOR_71", "spec")},
      {"cooldown name", 9, 11, cooldown("WARRIOR_71", "name")},
      {"cooldown tree", 9, 11, cooldown("c_4dd4669a", "tree")},
      {"cooldown import", 2, 11, cooldown("c_4dd4669a", "import")},
      {"cooldown revision", 2, 11, cooldown("WARRIOR_71", "revision")},
  };
  // Starts at 4 because format 3 is checked in the next test, which expects addon entries by
  // folder.
  for (std::int64_t f = 4; f <= 11; ++f) {
    Pack pack = base;
    pack.format = f;
    JsonValue doc = pack_to_json(pack, true);
    EXPECT_EQ(*json_member(doc, "pack")->as_number(), static_cast<double>(f));
    for (const Gate& g : gates) {
      // Format 4 has no "profiles" array, so the per-profile predicates would dereference null.
      // The trailing space in the prefix keeps the "profile" and "profiles" gates running.
      if (f < 5 && std::string_view(g.what).starts_with("profile ")) continue;
      // Checks absence as well as presence: "group interface" starts at 6, so in format 5 the
      // right side is false and the member must be missing.
      EXPECT_EQ(g.present(doc), f >= g.from && f <= g.to) << g.what << " in format " << f;
    }
  }
}

TEST(PackWriter, OldestFormatsWriteFolderEntries) {
  Pack pack = golden_pack_format2();
  pack.format = 3;
  pack.groups[0].curseforge_project = 77;  // the first group holding Bagnon
  pack.groups[2].curseforge_project = 99;  // later groups are not consulted
  JsonValue doc = pack_to_json(pack, true);
  const JsonArray& addons = *json_member(doc, "addons")->as_array();
  // Bagnon is listed twice and both entries carry project 77, not 99, since the first group
  // holding the folder supplies it. The repeated folder is not merged, and Details is written
  // without version or project.
  EXPECT_EQ(json_write(JsonValue(addons)),
            R"([{"id":"brenmarui"},{"curseforge":{"project":77},"folder":"Bagnon","version":"10.2"},)"
            R"({"folder":"Details"},{"curseforge":{"project":77},"folder":"Bagnon","version":"10.2"}])");
  EXPECT_EQ(json_write(*json_member(doc, "profile")), R"({"addon":"Details","import":"DET1","source":"Default"})");
  EXPECT_EQ(json_write(*json_member(doc, "editMode")), R"({"import":"EDIT1","source":"Main"})");
  // Format-2 cooldown objects carry neither class nor name; their member is the id.
  EXPECT_EQ(json_write(*json_member(doc, "cooldowns")),
            R"({"MAGE":{"import":"CD1","pastedAt":"2024-03-01T10:00:00Z","revision":3},"WARRIOR":{"revision":1}})");
}

TEST(PackWriter, EmptyListsAndUngroupedProfiles) {
  Pack pack = golden_pack_format11();
  pack.layouts.clear();
  pack.cooldowns.clear();
  pack.cooldown_contents.clear();
  // An engaged but empty list differs from no list: this one is written as an empty array under
  // "DornwickUI", while the reset further down drops the whole member.
  pack.modules_off = std::vector<std::string>{};
  pack.profiles[0].addon = "Elsewhere";
  JsonValue doc = pack_to_json(pack, true);
  EXPECT_EQ(json_write(*json_member(doc, "layouts")), "[]");
  // Empty cooldowns vanish from the document, whereas empty layouts stay as an empty array.
  EXPECT_EQ(json_member(doc, "cooldowns"), nullptr);
  EXPECT_EQ(json_write(*json_member(doc, "modulesOff")), R"({"DornwickUI":[]})");
  EXPECT_EQ(*json_member((*json_member(doc, "profiles")->as_array())[0], "addon")->as_string(), "Elsewhere");
  pack.modules_off.reset();
  EXPECT_EQ(json_member(pack_to_json(pack, true), "modulesOff"), nullptr);

  // Older formats with no profile or layout write empty texts.
  pack.format = 4;
  pack.profiles.clear();
  doc = pack_to_json(pack, true);
  EXPECT_EQ(json_write(*json_member(doc, "profile")), R"({"addon":"","import":"","source":""})");
  EXPECT_EQ(json_write(*json_member(doc, "editMode")), R"({"import":"","source":""})");
}

// A layout whose id repeats an earlier one's cannot stand as a second member of the
// same name: it is left out, and the document stays one the reader can parse.
TEST(PackWriter, RepeatedCooldownIdsAreWrittenOnce) {
  Pack pack = golden_pack_format11();
  // The twin keeps the fields that form the id and differs only in revision, so the output reveals
  // which of the two was written.
  CooldownLayout twin = pack.cooldowns[0];
  twin.revision = 9;
  pack.cooldowns.push_back(twin);
  const std::string text = pack_canonical_text(pack);
  auto parsed = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
  // Stops the test here on a parse failure, since the lines below dereference the result.
  ASSERT_TRUE(parsed.has_value()) << text;
  const JsonValue& doc = *parsed;
  const JsonObject& cooldowns = *json_member(doc, "cooldowns")->as_object();
  ASSERT_EQ(cooldowns.size(), 2u);
  // Revision 1 and not 9: the earlier layout wins.
  EXPECT_EQ(json_write(*json_member(*json_member(*json_member(doc, "cooldowns"), "WARRIOR_71"), "revision")), "1");
  pack.cooldowns.pop_back();
  // Without the twin the text is identical, so the dropped layout leaves no trace in the output.
  EXPECT_EQ(text, pack_canonical_text(pack));
}

// pack_time_text takes seconds and format_rfc3339_utc milliseconds, so the factor 1000 can
// overflow 64 bits. Out-of-range input is clamped to the nearest limit.
TEST(PackWriter, TimesSaturate) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(pack_time_text(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(pack_time_text(kMax), format_rfc3339_utc(kMax));
  // The smallest overflowing input: kMax / 1000 is 9223372036854775, and one more second times
  // 1000 gives 9223372036854776000, just above kMax at 9223372036854775807.
  EXPECT_EQ(pack_time_text(kMax / 1000 + 1), format_rfc3339_utc(kMax));
  EXPECT_EQ(pack_time_text(kMin), format_rfc3339_utc(kMin));
  // The largest input that still fits is converted exactly, to 9223372036854775000, and not
  // clamped to kMax.
  EXPECT_EQ(pack_time_text(kMax / 1000), format_rfc3339_utc(kMax / 1000 * 1000));
}

}  // namespace
}  // namespace brenmar
