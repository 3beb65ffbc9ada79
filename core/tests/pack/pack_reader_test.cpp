/*
 * Checks read_pack_document against the golden texts, documents that break one rule, unusual but
 * valid documents, and packs written in each format. Most documents start from a golden text:
 * changed parses it, lets a callback edit the tree and has finish_document set a fresh id, so that
 * the edited rule and not a stale id decides the result. Faults that would not survive parsing and
 * writing, such as spacing or member order, are made in the text by with_text_replaced.
 * pack_of_format supplies packs for the round trip from writer to reader.
 */
#include "pack/pack_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/json_writer.h"
#include "pack/pack_writer.h"
#include "pack_fixtures.h"

namespace brenmar {
namespace {

using testing::element;
using testing::erase_member;
using testing::finish_document;
using testing::member;
using testing::parse_document;

// Ties reader, writer, id and test helpers to the same outside answer. The last check matters for
// the other tests: if parsing and finishing changed an untouched document, a refusal elsewhere
// could come from the helper and not from the edit.
TEST(PackReader, ReadsTheGoldenDocuments) {
  struct Case {
    std::string_view text;
    Pack pack;
  };
  const Case cases[] = {{testing::kGoldenFormat2, testing::golden_pack_format2()},
                        {testing::kGoldenFormat5, testing::golden_pack_format5()},
                        {testing::kGoldenFormat11, testing::golden_pack_format11()}};
  for (const Case& c : cases) {
    auto read = read_pack_document(c.text);
    ASSERT_TRUE(read.has_value()) << c.text;
    EXPECT_EQ(*read, c.pack) << "format " << c.pack.format;
    EXPECT_EQ(pack_canonical_text(*read), c.text);
    EXPECT_EQ(pack_content_id(*read), read->id);
    // The helpers that make changed documents give the golden text back unchanged.
    EXPECT_EQ(finish_document(parse_document(c.text)), c.text);
  }
}

// A document made from a base text by one change, with its id set to the content id.
std::string changed(std::string_view base, const std::function<void(JsonValue&)>& change) {
  // The base is parsed anew for each document, so edits in one row cannot reach another.
  JsonValue doc = parse_document(base);
  change(doc);
  return finish_document(std::move(doc));
}

// The golden format-11 document for the forever family, with a forever cooldown
// layout that carries a talent tree.
std::string forever11(const std::function<void(JsonValue&)>& change = {}) {
  return changed(testing::kGoldenFormat11, [&](JsonValue& d) {
    // The golden cooldowns belong to spec 71, and forever documents may not carry a spec, so they
    // are replaced along with the flavor. The caller's change runs last and can therefore override
    // either of them.
    member(d, "flavor") = "forever";
    member(d, "cooldowns") = parse_document(
        R"j({"MAGE":{"class":"MAGE","import":"X","name":"Mage","pastedAt":"2024-03-01T10:00:00Z","revision":1,"tree":2}})j");
    if (change) change(d);
  });
}

JsonValue& group1(JsonValue& d) {
  // Entry 0 is the brenmarui entry, so the first real group, "details", is entry 1.
  return element(member(d, "addons"), 1);
}
JsonValue& profile0(JsonValue& d) {
  return element(member(d, "profiles"), 0);
}
JsonValue& cooldown(JsonValue& d, std::string_view id) {
  // A missing id is added as a null member, so a mistyped id edits a new entry and leaves the
  // intended one alone.
  return member(member(d, "cooldowns"), id);
}

std::string with_text_replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  // Only the first match is replaced and the id is not worked out again. The check guards against
  // a pattern that no longer occurs, which would leave the row testing an unchanged document.
  auto at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

struct Refusal {
  const char* what;
  std::string text;
  // Invalid is the default; only the rows with a format number above the newest one name
  // NewerFormat.
  PackReadError error = PackReadError::Invalid;
};

// One row per check, in the order the reader makes them.
std::vector<Refusal> refusals() {
  const std::string_view g11 = testing::kGoldenFormat11;
  const std::string_view g5 = testing::kGoldenFormat5;
  const std::string_view g2 = testing::kGoldenFormat2;
  // One empty array wrapped 40 times gives 41 levels, and the root object makes 42, well past the
  // bound of 32.
  auto deep = [] {
    JsonValue v = JsonArray{};
    for (int i = 0; i < 40; ++i) v = JsonArray{v};
    return v;
  };
  std::vector<std::string> names_65;
  // Makes m100 to m164, one name more than the 64 that AcceptedShapes lets through. With three
  // digits throughout, the names are distinct and in sorted order, so the count is the only rule
  // they break.
  for (int i = 0; i < 65; ++i) names_65.push_back(std::string("m").append(std::to_string(100 + i)));
  return {
      // The text parses within its bounds.
      {"not JSON", "{"},
      {"empty text", ""},
      {"over 2 MiB", changed(g11, [](JsonValue& d) { member(d, "createdAt") = std::string(2 * 1024 * 1024, 'x'); })},
      {"deeper than 32", changed(g11, [&](JsonValue& d) { member(d, "createdAt") = deep(); })},
      {"not UTF-8", with_text_replaced(g11, "\"Ann\"", "\"A\xffn\"")},
      {"repeated member", with_text_replaced(g11, "\"pack\":11", "\"pack\":11,\"pack\":11")},
      // The root is an object with members.
      {"root array", "[]"},
      {"root empty object", "{}"},
      {"root text", "\"pack\""},
      // The format number.
      {"no pack", changed(g11, [](JsonValue& d) { erase_member(d, "pack"); })},
      {"pack as text", changed(g11, [](JsonValue& d) { member(d, "pack") = "11"; })},
      {"pack 11.5", changed(g11, [](JsonValue& d) { member(d, "pack") = 11.5; })},
      {"pack 1", changed(g2, [](JsonValue& d) { member(d, "pack") = 1; })},
      {"pack -11", changed(g11, [](JsonValue& d) { member(d, "pack") = -11; })},
      {"pack 2^53", changed(g11, [](JsonValue& d) { member(d, "pack") = 9007199254740992.0; })},
      {"pack 12 alone", R"j({"pack":12})j", PackReadError::NewerFormat},
      {"pack 12", changed(g11, [](JsonValue& d) { member(d, "pack") = 12; }), PackReadError::NewerFormat},
      {"pack 2^53-1 before the flavor",
       changed(g11,
               [](JsonValue& d) {
                 // 2^53-1 still counts as a whole number and gives NewerFormat, while the row with
                 // 2^53 is Invalid. The nonsense flavor shows that the format is judged first: a
                 // newer document is reported as newer even if this reader cannot make sense of
                 // the rest.
                 member(d, "pack") = 9007199254740991.0;
                 member(d, "flavor") = "nonsense";
               }),
       PackReadError::NewerFormat},
      // The flavor.
      {"flavor forever-beta", changed(g11, [](JsonValue& d) { member(d, "flavor") = "forever-beta"; })},
      {"flavor Retail", changed(g11, [](JsonValue& d) { member(d, "flavor") = "Retail"; })},
      {"no flavor", changed(g11, [](JsonValue& d) { erase_member(d, "flavor"); })},
      {"retail format 2", changed(g2, [](JsonValue& d) { member(d, "flavor") = "retail"; })},
      {"retail format 3", changed(g2,
                                  [](JsonValue& d) {
                                    // Formats 2 and 3 exist for the forever family only. The same
                                    // document with format 3 and its own flavor is read in
                                    // AcceptedShapes, so the flavor is what is refused.
                                    member(d, "flavor") = "retail";
                                    member(d, "pack") = 3;
                                  })},
      // The capture time.
      {"no capture time", changed(g11, [](JsonValue& d) { erase_member(member(d, "capturedFrom"), "at"); })},
      {"capture time not a time",
       changed(g11, [](JsonValue& d) { member(member(d, "capturedFrom"), "at") = "2024-03-01"; })},
      {"capture time a number",
       changed(g11, [](JsonValue& d) { member(member(d, "capturedFrom"), "at") = 1709294400; })},
      {"capturedFrom not an object", changed(g11, [](JsonValue& d) { member(d, "capturedFrom") = "x"; })},
      // The add-ons.
      {"addons not an array", changed(g11, [](JsonValue& d) { member(d, "addons") = JsonObject{}; })},
      {"group empty object", changed(g11, [](JsonValue& d) { group1(d) = JsonObject{}; })},
      {"group a text", changed(g11, [](JsonValue& d) { group1(d) = "Details"; })},
      {"group without id", changed(g11, [](JsonValue& d) { erase_member(group1(d), "id"); })},
      {"group id not a folder key", changed(g11, [](JsonValue& d) { member(group1(d), "id") = "de:tails"; })},
      {"group without folders", changed(g11, [](JsonValue& d) { erase_member(group1(d), "folders"); })},
      {"group folders empty", changed(g11, [](JsonValue& d) { member(group1(d), "folders") = JsonArray{}; })},
      {"group folder not a folder key",
       changed(g11, [](JsonValue& d) { element(member(group1(d), "folders"), 1) = "a/b"; })},
      {"group folder a number", changed(g11, [](JsonValue& d) { element(member(group1(d), "folders"), 1) = 5; })},
      {"curseforge empty", changed(g11, [](JsonValue& d) { member(group1(d), "curseforge") = JsonObject{}; })},
      {"curseforge project 0",
       changed(g11, [](JsonValue& d) { member(member(group1(d), "curseforge"), "project") = 0; })},
      {"curseforge project 1.5",
       changed(g11, [](JsonValue& d) { member(member(group1(d), "curseforge"), "project") = 1.5; })},
      {"curseforge size without sha256", changed(g11,
                                                 [](JsonValue& d) {
                                                   // Project with file alone is accepted, and so are
                                                   // all four members; size and sha256 must come
                                                   // together. This row has the size without the hash,
                                                   // and a later one has the hash without the size.
                                                   member(group1(d), "curseforge") =
                                                       parse_document(R"j({"file":7,"project":5,"size":10})j");
                                                 })},
      {"curseforge sha256 upper case",
       changed(g11,
               [](JsonValue& d) {
                 // The length of 64 is right and the other members are complete, so only the upper
                 // case is wrong; the same reference with lower-case digits is accepted.
                 member(group1(d), "curseforge") =
                     JsonObject{{"project", 5}, {"file", 7}, {"size", 10}, {"sha256", std::string(64, 'A')}};
               })},
      {"curseforge sha256 without size", changed(g11,
                                                 [](JsonValue& d) {
                                                   member(group1(d), "curseforge") = JsonObject{
                                                       {"project", 5}, {"file", 7}, {"sha256", std::string(64, 'a')}};
                                                 })},
      {"two groups with one id",
       changed(g11, [](JsonValue& d) { member(element(member(d, "addons"), 2), "id") = "details"; })},
      {"two groups with one folder",
       changed(g11,
               [](JsonValue& d) {
                 // Details_Core already belongs to the details group. DornwickUI stays in the list
                 // so that modulesOff still finds its folder.
                 member(element(member(d, "addons"), 2), "folders") = JsonArray{"DornwickUI", "Details_Core"};
               })},
      {"two groups with one project",
       changed(g11,
               [](JsonValue& d) {
                 // 61284 is the project of the details group, so the same project now stands in
                 // two groups.
                 member(element(member(d, "addons"), 2), "curseforge") = JsonObject{{"project", 61284}};
               })},
      {"a folder twice in a group",
       changed(g11,
               [](JsonValue& d) {
                 // A repeat inside one group is refused here, while format 3 may produce one when
                 // two entries share a project, as AcceptedShapes shows.
                 member(group1(d), "folders") = JsonArray{"Details", "Details_Core", "Details"};
               })},
      {"interface false", changed(g11, [](JsonValue& d) { member(group1(d), "interface") = false; })},
      {"interface a text", changed(g11, [](JsonValue& d) { member(group1(d), "interface") = "true"; })},
      {"interface in format 5", changed(g5, [](JsonValue& d) { member(group1(d), "interface") = true; })},
      {"title in format 6", changed(g5,
                                    [](JsonValue& d) {
                                      member(d, "pack") = 6;
                                      member(group1(d), "title") = "Details";
                                    })},
      {"title with a tab", changed(g11, [](JsonValue& d) { member(group1(d), "title") = "Details\tMeter"; })},
      {"title empty", changed(g11, [](JsonValue& d) { member(group1(d), "title") = ""; })},
      {"format-2 entry with curseforge",
       changed(g2,
               [](JsonValue& d) {
                 // Entry 2 is the Details folder. The reference itself is well formed, and entries
                 // with project and file are accepted in format 3, so the older format is what
                 // rules it out.
                 member(element(member(d, "addons"), 2), "curseforge") = JsonObject{{"project", 5}, {"file", 7}};
               })},
      {"format-3 entry with project alone",
       changed(g2,
               [](JsonValue& d) {
                 // In format 3 a reference needs its file; a project on its own is only fine for
                 // the groups of later formats, such as the one in the golden format-11 text.
                 member(d, "pack") = 3;
                 member(element(member(d, "addons"), 2), "curseforge") = JsonObject{{"project", 5}};
               })},
      {"format-3 entry with size but no sha256", changed(g2,
                                                         [](JsonValue& d) {
                                                           member(d, "pack") = 3;
                                                           member(element(member(d, "addons"), 2), "curseforge") =
                                                               JsonObject{{"project", 5}, {"file", 7}, {"size", 10}};
                                                         })},
      // The profiles.
      {"profiles not an array", changed(g11, [](JsonValue& d) { member(d, "profiles") = JsonObject{}; })},
      {"profile empty object", changed(g11, [](JsonValue& d) { profile0(d) = JsonObject{}; })},
      {"profile id empty", changed(g11, [](JsonValue& d) { member(profile0(d), "id") = ""; })},
      {"profile id a number", changed(g11, [](JsonValue& d) { member(profile0(d), "id") = 5; })},
      {"profile without addon", changed(g11, [](JsonValue& d) { erase_member(profile0(d), "addon"); })},
      {"profile addon a folder, not a group id",
       changed(g5, [](JsonValue& d) { member(profile0(d), "addon") = "Details"; })},
      {"profile with no groups", changed(g5,
                                         [](JsonValue& d) {
                                           // Only the brenmarui entry is left, so the profiles
                                           // name groups that are not there.
                                           member(d, "addons") = JsonArray{JsonObject{{"id", "brenmarui"}}};
                                         })},
      {"format-6 id in upper case", changed(g11, [](JsonValue& d) { member(profile0(d), "id") = "p-2917C055"; })},
      {"format-6 id too short", changed(g11, [](JsonValue& d) { member(profile0(d), "id") = "p-2917c05"; })},
      {"format-6 id without p-", changed(g11, [](JsonValue& d) { member(profile0(d), "id") = "q-2917c055"; })},
      {"format-5 id not a folder key", changed(g5, [](JsonValue& d) { member(profile0(d), "id") = "De:tails"; })},
      {"two profiles with one id",
       changed(g11, [](JsonValue& d) { member(element(member(d, "profiles"), 1), "id") = "p-2917c055"; })},
      {"pastedAt in format 5",
       changed(g5, [](JsonValue& d) { member(profile0(d), "pastedAt") = "2024-03-01T10:00:00Z"; })},
      {"pastedAt not a time", changed(g11, [](JsonValue& d) { member(profile0(d), "pastedAt") = "yesterday"; })},
      {"profile resolution in format 7", changed(g5,
                                                 [](JsonValue& d) {
                                                   // The format-5 ids are plain names, so both are
                                                   // replaced with ids of the "p-" form that the later
                                                   // formats use. That leaves the resolution on a
                                                   // profile, which format 8 brings in, as the broken
                                                   // rule.
                                                   member(d, "pack") = 7;
                                                   member(profile0(d), "id") = "p-2917c055";
                                                   member(element(member(d, "profiles"), 1), "id") = "p-00000001";
                                                   member(profile0(d), "resolution") = "1080p";
                                                 })},
      {"profile resolution unknown", changed(g11, [](JsonValue& d) { member(profile0(d), "resolution") = "4k"; })},
      {"madeWith in format 10", changed(g11, [](JsonValue& d) { member(d, "pack") = 10; })},
      {"madeWith not a short key", changed(g11, [](JsonValue& d) { member(profile0(d), "madeWith") = " v1"; })},
      {"profile source empty", changed(g11, [](JsonValue& d) { member(profile0(d), "source") = ""; })},
      {"profile without import", changed(g11, [](JsonValue& d) { erase_member(profile0(d), "import"); })},
      {"format-2 profile addon a number", changed(g2, [](JsonValue& d) { member(member(d, "profile"), "addon") = 1; })},
      {"format-2 profile without source",
       changed(g2, [](JsonValue& d) { erase_member(member(d, "profile"), "source"); })},
      // The layouts.
      {"no edit-mode layout", changed(g5, [](JsonValue& d) { erase_member(d, "editMode"); })},
      {"edit-mode import a number", changed(g5, [](JsonValue& d) { member(member(d, "editMode"), "import") = 1; })},
      {"no layouts", changed(g11, [](JsonValue& d) { erase_member(d, "layouts"); })},
      {"layouts empty", changed(g11, [](JsonValue& d) { member(d, "layouts") = JsonArray{}; })},
      {"layouts 1080p then 1440p", changed(g11,
                                           [](JsonValue& d) {
                                             // The golden layouts are 1440p and ultrawide. The
                                             // second becomes 1080p and then the two change
                                             // places, giving 1080p before 1440p; both are known
                                             // and different, so only their order is wrong.
                                             member(element(member(d, "layouts"), 1), "resolution") = "1080p";
                                             std::swap(element(member(d, "layouts"), 0),
                                                       element(member(d, "layouts"), 1));
                                           })},
      {"layouts 1440p twice",
       changed(g11, [](JsonValue& d) { member(element(member(d, "layouts"), 1), "resolution") = "1440p"; })},
      {"layout resolution 4K",
       changed(g11, [](JsonValue& d) { member(element(member(d, "layouts"), 1), "resolution") = "4K"; })},
      {"layout source empty",
       changed(g11, [](JsonValue& d) { member(element(member(d, "layouts"), 0), "source") = ""; })},
      // The cooldown layouts.
      {"cooldowns an array", changed(g11, [](JsonValue& d) { member(d, "cooldowns") = JsonArray{}; })},
      {"cooldown not an object", changed(g11, [](JsonValue& d) { cooldown(d, "WARRIOR_71") = 1; })},
      {"cooldown class of another flavor", forever11([](JsonValue& d) {
         // EVOKER is accepted in a retail document in AcceptedShapes. The entry is complete
         // otherwise, so the flavor's list of classes is what refuses it.
         member(d, "cooldowns") = parse_document(R"j({"EVOKER":{"class":"EVOKER","name":"Evoker","revision":1}})j");
       })},
      {"cooldown class in another case",
       changed(g11, [](JsonValue& d) { member(cooldown(d, "WARRIOR_71"), "class") = "Warrior"; })},
      {"cooldown without class", changed(g11, [](JsonValue& d) { erase_member(cooldown(d, "WARRIOR_71"), "class"); })},
      {"cooldown spec for forever", forever11([](JsonValue& d) {
         // The key MAGE_62 agrees with its class and spec, so the entry fails only because forever
         // layouts have no spec.
         member(d, "cooldowns") =
             parse_document(R"j({"MAGE_62":{"class":"MAGE","name":"Mage (Arcane)","revision":1,"spec":62}})j");
       })},
      {"cooldown spec 0", changed(g11, [](JsonValue& d) { member(cooldown(d, "WARRIOR_71"), "spec") = 0; })},
      {"cooldown name in format 8", changed(g11,
                                            [](JsonValue& d) {
                                              // Going down to format 8 means dropping what came
                                              // later: modulesOff, the layout with a name of its
                                              // own, and madeWith on the profiles. The name left
                                              // on WARRIOR_71 is then the one member that format 8
                                              // does not know.
                                              member(d, "pack") = 8;
                                              erase_member(d, "modulesOff");
                                              erase_member(member(d, "cooldowns"), "c_4dd4669a");
                                              for (JsonValue& p : *member(d, "profiles").as_array())
                                                erase_member(p, "madeWith");
                                            })},
      {"cooldown name not valid",
       changed(g11, [](JsonValue& d) { member(cooldown(d, "WARRIOR_71"), "name") = "Warrior|x"; })},
      {"cooldown without name in format 9",
       changed(g11, [](JsonValue& d) { erase_member(cooldown(d, "WARRIOR_71"), "name"); })},
      {"format-2 cooldown key not a class",
       changed(g2, [](JsonValue& d) { member(d, "cooldowns") = parse_document(R"j({"EVOKER":{"revision":1}})j"); })},
      {"format-2 cooldown key in another case",
       changed(g2, [](JsonValue& d) { member(d, "cooldowns") = parse_document(R"j({"Warrior":{"revision":1}})j"); })},
      {"cooldown key not its id", changed(g11,
                                          [](JsonValue& d) {
                                            // The value is copied before its member is erased, as
                                            // a reference would not outlive the erase. It comes
                                            // back under WARRIOR_72 while its content still says
                                            // spec 71, so key and content disagree.
                                            JsonValue v = cooldown(d, "WARRIOR_71");
                                            erase_member(member(d, "cooldowns"), "WARRIOR_71");
                                            member(member(d, "cooldowns"), "WARRIOR_72") = v;
                                          })},
      {"cooldown without revision",
       changed(g11, [](JsonValue& d) { erase_member(cooldown(d, "WARRIOR_71"), "revision"); })},
      {"cooldown revision 0", changed(g11, [](JsonValue& d) { member(cooldown(d, "WARRIOR_71"), "revision") = 0; })},
      {"tree for retail", changed(g11, [](JsonValue& d) { member(cooldown(d, "c_4dd4669a"), "tree") = 1; })},
      {"tree in format 8", forever11([](JsonValue& d) {
         // The same step down to format 8 as for the cooldown name, but here the name goes too, so
         // that the tree is the only member too new for the format.
         member(d, "pack") = 8;
         erase_member(d, "modulesOff");
         erase_member(cooldown(d, "MAGE"), "name");
         for (JsonValue& p : *member(d, "profiles").as_array()) erase_member(p, "madeWith");
       })},
      {"tree without import", forever11([](JsonValue& d) {
         // pastedAt goes together with the import, since the two belong together; the tree is then
         // the only thing left that needs an import.
         erase_member(cooldown(d, "MAGE"), "import");
         erase_member(cooldown(d, "MAGE"), "pastedAt");
       })},
      {"tree 4", forever11([](JsonValue& d) { member(cooldown(d, "MAGE"), "tree") = 4; })},
      {"tree 0", forever11([](JsonValue& d) { member(cooldown(d, "MAGE"), "tree") = 0; })},
      {"cooldown import empty", changed(g11, [](JsonValue& d) { member(cooldown(d, "c_4dd4669a"), "import") = ""; })},
      {"cooldown import without pastedAt",
       changed(g11, [](JsonValue& d) { erase_member(cooldown(d, "c_4dd4669a"), "pastedAt"); })},
      {"cooldown pastedAt not a time",
       changed(g11, [](JsonValue& d) { member(cooldown(d, "c_4dd4669a"), "pastedAt") = "now"; })},
      // The modules switched off.
      {"modulesOff in format 9", changed(g11,
                                         [](JsonValue& d) {
                                           // madeWith belongs to format 11 and is removed;
                                           // cooldown names are already part of format 9 and stay.
                                           // Only modulesOff, which starts with format 10, is too
                                           // new.
                                           member(d, "pack") = 9;
                                           for (JsonValue& p : *member(d, "profiles").as_array())
                                             erase_member(p, "madeWith");
                                         })},
      {"modulesOff not an object", changed(g11, [](JsonValue& d) { member(d, "modulesOff") = JsonArray{}; })},
      {"modulesOff with two members",
       changed(g11, [](JsonValue& d) { member(member(d, "modulesOff"), "Other") = JsonArray{}; })},
      {"modulesOff under another name", changed(g11,
                                                [](JsonValue& d) {
                                                  // The object must have the single member DornwickUI,
                                                  // so even an empty list under another name is
                                                  // refused.
                                                  member(d, "modulesOff") = JsonObject{{"Dornwick", JsonArray{}}};
                                                })},
      {"modulesOff not a list",
       changed(g11, [](JsonValue& d) { member(member(d, "modulesOff"), "DornwickUI") = "Chat"; })},
      {"module named DornwickUI",
       changed(g11,
               [](JsonValue& d) {
                 // The name is a valid folder key and the list is in order, so the row shows that
                 // DornwickUI itself may not be listed as a module.
                 member(member(d, "modulesOff"), "DornwickUI") = JsonArray{"ActionBars", "DornwickUI"};
               })},
      {"module name not a folder key",
       changed(g11, [](JsonValue& d) { member(member(d, "modulesOff"), "DornwickUI") = JsonArray{"Action:Bars"}; })},
      {"module name a number",
       changed(g11, [](JsonValue& d) { member(member(d, "modulesOff"), "DornwickUI") = JsonArray{1}; })},
      {"module named twice", changed(g11,
                                     [](JsonValue& d) {
                                       // Equal neighbours are in order, so this needs a rule of
                                       // its own beside the one about sorting.
                                       member(member(d, "modulesOff"), "DornwickUI") = JsonArray{"Chat", "Chat"};
                                     })},
      {"65 modules", changed(g11,
                             [&](JsonValue& d) {
                               member(member(d, "modulesOff"), "DornwickUI") =
                                   JsonArray(names_65.begin(), names_65.end());
                             })},
      {"modules without the DornwickUI folder", changed(g11,
                                                        [](JsonValue& d) {
                                                          // Both the id and the folder are renamed, so no
                                                          // group holds DornwickUI any more, while modulesOff
                                                          // still speaks of it.
                                                          member(element(member(d, "addons"), 2), "id") = "Dornwick";
                                                          member(element(member(d, "addons"), 2), "folders") =
                                                              JsonArray{"Dornwick"};
                                                        })},
      // The texts every document carries.
      {"no createdAt", changed(g11, [](JsonValue& d) { erase_member(d, "createdAt"); })},
      {"createdAt a number", changed(g11, [](JsonValue& d) { member(d, "createdAt") = 1; })},
      {"no character", changed(g11, [](JsonValue& d) { erase_member(member(d, "capturedFrom"), "character"); })},
      {"realm a number", changed(g11, [](JsonValue& d) { member(member(d, "capturedFrom"), "realm") = 1; })},
      {"no id",
       [&] {
         // finish_document would put an id back, so this row writes the text itself.
         JsonValue d = parse_document(g11);
         erase_member(d, "id");
         return json_write(d);
       }()},
      {"id a number", with_text_replaced(g11, "\"id\":\"d26708e8dd7e7e59\"", "\"id\":5")},
      // The content id.
      {"id in upper case", with_text_replaced(g11, "d26708e8dd7e7e59", "D2EC6A09B9009FFF")},
      {"id of 15 digits", with_text_replaced(g11, "d26708e8dd7e7e59", "d26708e8dd7e7e5")},
      {"id of another document", with_text_replaced(g11, "d26708e8dd7e7e59", "c408f88d8355a616")},
      {"content changed, id kept", with_text_replaced(g11, "\"Silvermoon\"", "\"Silvermoom\"")},
      // The exact canonical form.
      {"space after a colon", with_text_replaced(g11, "\"pack\":11", "\"pack\": 11")},
      {"members swapped", with_text_replaced(g11, "\"character\":\"Ann\",\"realm\":\"Silvermoon\"",
                                             "\"realm\":\"Silvermoon\",\"character\":\"Ann\"")},
      {"escaped slash", with_text_replaced(g11, "Details! Damage Meter", "Details!\\/Damage Meter")},
      {"line end", std::string(g11) + "\n"},
      // Exactly what the writer gives for the format.
      {"unknown member", changed(g11, [](JsonValue& d) { member(d, "extra") = 1; })},
      {"unknown group member", changed(g11, [](JsonValue& d) { member(group1(d), "extra") = 1; })},
      {"unknown profile member", changed(g11, [](JsonValue& d) { member(profile0(d), "extra") = 1; })},
      {"top-level resolution in format 8", changed(g11, [](JsonValue& d) { member(d, "resolution") = "1440p"; })},
      {"no top-level resolution in format 7", changed(g5,
                                                      [](JsonValue& d) {
                                                        // As in the row for profile resolutions, the profile
                                                        // ids get the "p-" form first. The top-level
                                                        // resolution that was taken out is then what the
                                                        // document lacks, since format 7 still keeps it
                                                        // there.
                                                        member(d, "pack") = 7;
                                                        erase_member(d, "resolution");
                                                        member(profile0(d), "id") = "p-2917c055";
                                                        member(element(member(d, "profiles"), 1), "id") = "p-00000001";
                                                      })},
      {"brenmarui entry changed",
       changed(g11, [](JsonValue& d) { member(element(member(d, "addons"), 0), "title") = "x"; })},
      {"no brenmarui entry", changed(g5,
                                     [](JsonValue& d) {
                                       // The first entry is replaced, not removed, so the groups
                                       // after it keep their places.
                                       element(member(d, "addons"), 0) = JsonObject{{"id", "other"}};
                                     })},
      {"cooldowns empty", changed(g11, [](JsonValue& d) { member(d, "cooldowns") = JsonObject{}; })},
      {"modules out of order",
       changed(g11,
               [](JsonValue& d) {
                 // Both names are valid and appear in the golden list the other way round; the
                 // canonical text has them sorted.
                 member(member(d, "modulesOff"), "DornwickUI") = JsonArray{"Chat", "ActionBars"};
               })},
      {"capture time with a fraction",
       changed(g11, [](JsonValue& d) { member(member(d, "capturedFrom"), "at") = "2024-03-01T12:00:00.000Z"; })},
      {"pastedAt with a fraction", changed(g11,
                                           [](JsonValue& d) {
                                             // Entry 2 is the pasted profile. A pack holds whole
                                             // seconds, so the writer would give 09:30:00Z without
                                             // the half second, and the text would no longer match
                                             // what was read.
                                             member(element(member(d, "profiles"), 2), "pastedAt") =
                                                 "2024-03-03T09:30:00.500Z";
                                           })},
      {"cooldown pastedAt without import",
       changed(g11, [](JsonValue& d) { member(cooldown(d, "WARRIOR_71"), "pastedAt") = "2024-03-01T10:00:00Z"; })},
      {"legacy version on the second entry only",
       changed(g2, [](JsonValue& d) { erase_member(element(member(d, "addons"), 1), "version"); })},
      {"legacy version on another folder",
       changed(g2, [](JsonValue& d) { member(element(member(d, "addons"), 2), "version") = "10.2"; })},
      {"curseforge file on a group whose id covers it not",
       with_text_replaced(changed(g11, [](JsonValue&) {}), "\"project\":61284", "\"file\":7,\"project\":61284")},
      // Only the CurseForge reference sheds its file members; the same members
      // elsewhere are unknown members.
      {"file member on the group itself", changed(g11, [](JsonValue& d) { member(group1(d), "file") = 7; })},
      {"sha256 member on a profile",
       changed(g11, [](JsonValue& d) { member(profile0(d), "sha256") = std::string(64, 'a'); })},
  };
}

TEST(PackReader, RefusesEachBrokenRule) {
  for (const Refusal& r : refusals()) {
    auto read = read_pack_document(r.text);
    // ASSERT_FALSE ends the whole test at the first row that is read after all, since there is no
    // error to look at. A wrong kind of error is only noted, and the loop goes on.
    ASSERT_FALSE(read.has_value()) << r.what;
    EXPECT_EQ(read.error(), r.error) << r.what;
  }
}

// The counterpart of the refusals: documents close to a limit or of an uncommon shape that must
// still be read. Each case has its own check, because being read is not enough; the pack must also
// hold the right values.
TEST(PackReader, AcceptedShapes) {
  const std::string_view g11 = testing::kGoldenFormat11;
  const std::string_view g2 = testing::kGoldenFormat2;
  const std::string sha = std::string(64, 'a');
  struct Accepted {
    const char* what;
    std::string text;
    std::function<void(const Pack&)> check;
  };
  const std::vector<Accepted> cases = {
      {"group with project alone", changed(g11, [](JsonValue&) {}),
       [](const Pack& p) { EXPECT_EQ(p.groups[0].curseforge_project, 61284u); }},
      {"group with project and file",
       changed(g11,
               [](JsonValue& d) {
                 // The file number is read but has no place in the pack, so an id worked out from
                 // the pack no longer equals the stored one. The check below relies on that
                 // difference.
                 member(group1(d), "curseforge") = JsonObject{{"project", 5}, {"file", 7}};
               }),
       [](const Pack& p) {
         EXPECT_EQ(p.groups[0].curseforge_project, 5u);
         EXPECT_NE(pack_content_id(p), p.id);  // the stored id covers "file"
       }},
      {"group with the whole file reference",
       changed(
           g11,
           [&](JsonValue& d) {
             // With all four members present the reference is complete; again only the project is
             // kept in the pack.
             member(group1(d), "curseforge") = JsonObject{{"project", 5}, {"file", 7}, {"size", 10}, {"sha256", sha}};
           }),
       [](const Pack& p) {
         EXPECT_EQ(p.groups[0].curseforge_project, 5u);
         EXPECT_NE(pack_content_id(p), p.id);
       }},
      {"format-3 entries with file references",
       changed(g2,
               [&](JsonValue& d) {
                 member(d, "pack") = 3;
                 // Entries 1 and 3 are the two Bagnon entries. Their file numbers, 7 and 8,
                 // differ, but the shared project is what joins them.
                 member(element(member(d, "addons"), 1), "curseforge") = JsonObject{{"project", 5}, {"file", 7}};
                 member(element(member(d, "addons"), 3), "curseforge") =
                     JsonObject{{"project", 5}, {"file", 8}, {"size", 10}, {"sha256", sha}};
               }),
       [](const Pack& p) {
         // Both Bagnon entries share project 5: one group holds the folder twice.
         ASSERT_EQ(p.groups.size(), 2u);
         EXPECT_EQ(p.groups[0].folders, (std::vector<std::string>{"Bagnon", "Bagnon"}));
         EXPECT_EQ(p.groups[0].curseforge_project, 5u);
         // The Details entry has no reference, so it remains a group of its own, named after its
         // folder.
         EXPECT_EQ(p.groups[1].id, "Details");
         EXPECT_NE(pack_content_id(p), p.id);
       }},
      {"format-3 forever without references", changed(g2, [](JsonValue& d) { member(d, "pack") = 3; }),
       [](const Pack& p) { EXPECT_EQ(p.format, 3); }},
      {"empty modules list",
       changed(g11, [](JsonValue& d) { member(member(d, "modulesOff"), "DornwickUI") = JsonArray{}; }),
       [](const Pack& p) {
         // An empty list is not the same as no list: the optional is set and holds nothing. The
         // pack must keep that difference, or writing it again would drop modulesOff.
         ASSERT_TRUE(p.modules_off.has_value());
         EXPECT_TRUE(p.modules_off->empty());
       }},
      {"64 modules",
       changed(g11,
               [](JsonValue& d) {
                 JsonArray names;
                 // m100 to m163 is exactly 64 names, the highest count that is accepted; the
                 // refusals try one more.
                 for (int i = 0; i < 64; ++i) names.push_back("m" + std::to_string(100 + i));
                 member(member(d, "modulesOff"), "DornwickUI") = names;
               }),
       [](const Pack& p) { EXPECT_EQ(p.modules_off->size(), 64u); }},
      {"only the brenmarui entry",
       changed(g11,
               [](JsonValue& d) {
                 member(d, "addons") = JsonArray{JsonObject{{"id", "brenmarui"}}};
                 // The profiles and modulesOff refer to groups, so they have to go along with the
                 // groups for the document to stay valid.
                 member(d, "profiles") = JsonArray{};
                 erase_member(d, "modulesOff");
               }),
       [](const Pack& p) {
         EXPECT_TRUE(p.groups.empty());
         EXPECT_TRUE(p.addon_folders.empty());
       }},
      {"format-2 profile for the empty folder",
       changed(g2, [](JsonValue& d) { member(member(d, "profile"), "addon") = ""; }),
       [](const Pack& p) {
         // The oldest formats take the profile's folder as it stands, even an empty text, and use
         // it as the id as well.
         ASSERT_EQ(p.profiles.size(), 1u);
         EXPECT_EQ(p.profiles[0].id, "");
         EXPECT_EQ(p.profiles[0].addon, "");
       }},
      {"forever cooldown with a tree", forever11(),
       [](const Pack& p) {
         // forever11 has a single cooldown layout with an import, so it is in both lists: its name
         // in cooldowns, its tree in cooldown_contents.
         ASSERT_EQ(p.cooldown_contents.size(), 1u);
         EXPECT_EQ(p.cooldown_contents[0].tree, 2);
         EXPECT_EQ(p.cooldowns[0].name, "Mage");
         // Profile ids derived for the retail family match no folder here.
         EXPECT_EQ(p.profiles[1].addon, "Details");
       }},
      {"a pasted profile takes the group's first folder, whatever its id",
       changed(g11,
               [](JsonValue& d) {
                 // The id another folder of the group would derive without a resolution.
                 member(element(member(d, "profiles"), 2), "id") =
                     derive_profile_id(retail_flavor(), "Details_Core", std::nullopt);
               }),
       [](const Pack& p) {
         // Three profiles must be there before the indexed checks, as reading past the end would
         // be undefined.
         ASSERT_EQ(p.profiles.size(), 3u);
         EXPECT_EQ(p.profiles[2].id, derive_profile_id(retail_flavor(), "Details_Core", std::nullopt));
         EXPECT_EQ(p.profiles[2].addon, "Details");
         // The captured profile of that id and folder does get the second folder.
         EXPECT_EQ(p.profiles[1].addon, "Details_Core");
       }},
      {"titles count characters",
       changed(g11,
               [](JsonValue& d) {
                 std::string title;
                 // Each round adds one character of four bytes, so the title has 200 characters
                 // and 800 bytes. A reader that held bytes against a limit for characters would
                 // count four times too many.
                 for (int i = 0; i < 200; ++i) title += "\xf0\x9f\x98\x80";
                 member(group1(d), "title") = title;
               }),
       [](const Pack& p) { EXPECT_EQ(p.groups[0].title->size(), 800u); }},
      {"cooldowns sorted by class, spec and name",
       changed(
           g11,
           [](JsonValue& d) {
             // The keys are in sorted order as the canonical form demands, which is not the order
             // the pack should hold. Only EVOKER and HUNTER_253 have an import, so the contents
             // list is shorter than the list of layouts.
             member(d, "cooldowns") = parse_document(
                 R"j({"DRUID":{"class":"DRUID","name":"Druid","revision":1},)j"
                 R"j("DRUID_102":{"class":"DRUID","name":"Druid (Balance)","revision":1,"spec":102},)j"
                 R"j("EVOKER":{"class":"EVOKER","import":"E","name":"Evoker","pastedAt":"2024-03-01T10:00:00Z","revision":1},)j"
                 R"j("HUNTER_253":{"class":"HUNTER","import":"H","name":"Hunter (Beast Mastery)","pastedAt":"2024-03-01T10:00:00Z","revision":1,"spec":253}})j");
           }),
       [](const Pack& p) {
         std::vector<std::string> ids;
         for (const auto& c : p.cooldowns) ids.push_back(c.id);
         // Classes follow the flavor's order and not the alphabet, so Hunter comes before Druid.
         // Within Druid the layout without a spec comes before spec 102.
         EXPECT_EQ(ids, (std::vector<std::string>{"HUNTER_253", "DRUID", "DRUID_102", "EVOKER"}));
         ASSERT_EQ(p.cooldown_contents.size(), 2u);
         EXPECT_EQ(p.cooldown_contents[0].id, "HUNTER_253");
         EXPECT_EQ(p.cooldown_contents[1].id, "EVOKER");
       }},
  };
  for (const Accepted& c : cases) {
    auto read = read_pack_document(c.text);
    ASSERT_TRUE(read.has_value()) << c.what;
    c.check(*read);
  }
}

// A pack of each format, valid for it, built from the golden format-11 pack.
Pack pack_of_format(std::int64_t f) {
  // The steps add up: a format runs through each block whose bound lies above it, so format 7
  // loses what came with 8, 9, 10 and 11. Their order matters, because the blocks for the oldest
  // formats overwrite fields that earlier ones have only trimmed.
  Pack p = testing::golden_pack_format11();
  p.format = f;
  if (f < 11) {
    for (auto& profile : p.profiles) profile.made_with.reset();
    // These versions come from the profiles' made_with values, so they must be cleared with them,
    // or the pack read back would differ.
    p.addon_versions.clear();
  }
  if (f < 10) p.modules_off.reset();
  if (f < 9) {
    p.cooldowns.resize(1);  // only the layout with the default name
    // The one entry here belongs to the layout that was just dropped.
    p.cooldown_contents.clear();
  }
  if (f < 8) {
    // Before format 8 a document has one resolution at the top, so only the 1440p layout can stay.
    p.layouts.resize(1);
    for (auto& profile : p.profiles) profile.resolution.reset();
    // The id depends on the resolution, so it is derived again without one. The reader finds the
    // folder by such an id; with the old one it would fall back to the group's first folder,
    // Details, and not Details_Core.
    p.profiles[1].id = derive_profile_id(retail_flavor(), "Details_Core", std::nullopt);
    // The captured copy of the profile has to change with it, since the reader fills both from the
    // same entry.
    p.captured_profiles[1].resolution.reset();
  }
  if (f < 7) {
    for (auto& group : p.groups) group.title.reset();
  }
  if (f < 6) {
    for (auto& group : p.groups) group.interface = false;
    // Format 5 uses plain names as ids: one equal to a folder picks that folder, any other picks
    // the group's first one. So Details_Core keeps its folder and Pasted ends up with Details.
    p.profiles[0].id = "Details";
    p.profiles[1].id = "Details_Core";
    p.profiles[2] = {std::nullopt, "Pasted", "Details", "Pasted", "DET3", std::nullopt, std::nullopt};
    // Without a pastedAt time the third profile counts as captured too, so it joins this list.
    p.captured_profiles.push_back({"Details", std::nullopt, "Pasted", "DET3"});
    // The list is ordered by folder, so the entry just added for Details has to stand before the
    // one for Details_Core.
    std::swap(p.captured_profiles[1], p.captured_profiles[2]);
  }
  if (f < 5) {
    // Formats 2 and 3 are refused for retail, so the pack changes family here; format 4 is built
    // the same way. The cooldown layout becomes one without a spec, as forever has none.
    p.flavor = &forever_flavor();
    p.profiles = {{std::nullopt, "Details", "Details", "Default", "DET1", std::nullopt, std::nullopt}};
    p.captured_profiles = {{"Details", std::nullopt, "Default", "DET1"}};
    p.cooldowns = {{std::nullopt, "Mage", "MAGE", "MAGE", 2}};
    // The number is 2024-03-01T10:00:00Z in seconds. An import needs its paste time, so the two
    // are set together.
    p.cooldown_contents = {{std::nullopt, "Mage", "MAGE", "MAGE", "CD", 1709287200, std::nullopt}};
  }
  if (f < 4) {
    p.legacy_version = LegacyVersion{"Details_Core", "1.0"};
    // The oldest formats list single folders, so the groups are built again with one for each
    // folder, named after it and without a project. The order follows addon_folders, which the
    // reader fills from the same entries.
    p.groups.clear();
    for (const std::string& folder : p.addon_folders)
      p.groups.push_back({std::nullopt, folder, {folder}, std::nullopt, false});
  }
  // The id covers the content, so it is worked out after the last change.
  p.id = pack_content_id(p);
  return p;
}

TEST(PackReader, EveryFormatReadsBackWhatWasWritten) {
  // The bounds come from the pack code, so a new format is tried here as soon as it is added;
  // pack_of_format then has to give a valid pack for it.
  for (std::int64_t f = kOldestPackFormat; f <= kNewestPackFormat; ++f) {
    const Pack pack = pack_of_format(f);
    const std::string text = pack_canonical_text(pack);
    auto read = read_pack_document(text);
    ASSERT_TRUE(read.has_value()) << "format " << f << ": " << text;
    // Whole packs are compared, not only texts, so a field that the writer drops or the reader
    // fills differently shows up in the format where it happens.
    EXPECT_EQ(*read, pack) << "format " << f << ": " << text;
  }
}

}  // namespace
}  // namespace brenmar
