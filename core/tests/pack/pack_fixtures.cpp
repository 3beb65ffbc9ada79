/*
 * Holds the expected Pack values for the golden texts and the helpers that edit pack documents as
 * JSON. The packs are filled in by hand, field by field, so a test can compare them with what the
 * reader makes of the text. To change a document, a test calls parse_document, edits the tree
 * through member, erase_member and element, and ends with finish_document, which must come last
 * because the id covers the rest of the content.
 */
#include "pack_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "hash/sha256.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "time/time_text.h"

namespace brenmar::testing {

std::int64_t seconds_of(std::string_view time_text) {
  // The parser gives milliseconds: 2024-03-01T12:00:00Z is 1709294400000 there and 1709294400
  // here. The text must parse, as the result is used unchecked.
  return *parse_rfc3339_utc(time_text) / 1000;
}

Pack golden_pack_format2() {
  Pack p;
  p.id = "b3b4152af4fbcfe0";
  p.created_at = "2024-03-02T08:00:00Z";
  p.character = "Tom";
  p.realm = "Ravenholdt";
  p.addon_folders = {"Bagnon", "Details", "Bagnon"};
  p.captured_profiles = {{"Details", std::nullopt, "Default", "DET1"}};
  p.layouts = {{Resolution::k1440p, "Main", "EDIT1"}};
  p.cooldown_contents = {
      {std::nullopt, "Mage", "MAGE", "MAGE", "CD1", seconds_of("2024-03-01T10:00:00Z"), std::nullopt}};
  p.legacy_version = LegacyVersion{"Bagnon", "10.2"};
  p.flavor = &forever_flavor();
  p.captured_at = seconds_of("2024-03-01T12:00:00Z");
  // The list follows class order, so Warrior comes before Mage although the document's sorted keys
  // put MAGE first. Only Mage has an import, so only Mage is in cooldown_contents.
  p.cooldowns = {{std::nullopt, "Warrior", "WARRIOR", "WARRIOR", 1}, {std::nullopt, "Mage", "MAGE", "MAGE", 3}};
  // Each folder text of the oldest formats makes its own group, repeats included.
  p.groups = {{std::nullopt, "Bagnon", {"Bagnon"}, std::nullopt, false},
              {std::nullopt, "Details", {"Details"}, std::nullopt, false},
              {std::nullopt, "Bagnon", {"Bagnon"}, std::nullopt, false}};
  p.profiles = {{std::nullopt, "Details", "Details", "Default", "DET1", std::nullopt, std::nullopt}};
  p.format = 2;
  return p;
}

Pack golden_pack_format5() {
  Pack p;
  p.id = "c44f972c367576e5";
  // The creation time is carried as plain text, so something that is not a time must come through
  // unchanged.
  p.created_at = "x";
  p.character = "Ann";
  p.realm = "Silvermoon";
  // Folders are sorted by name here, while the groups below keep the document's order, with
  // Details_Core before Details.
  p.addon_folders = {"Bagnon", "Details", "Details_Core"};
  p.captured_profiles = {{"Bagnon", std::nullopt, "Mine", "BAG1"}, {"Details", std::nullopt, "Default", "DET1"}};
  // Empty edit-mode texts still give one layout; they do not count as a missing one.
  p.layouts = {{Resolution::k1440p, "", ""}};
  p.flavor = &retail_flavor();
  p.captured_at = seconds_of("2024-03-01T12:00:00Z");
  p.cooldowns = {{71, "Warrior (Arms)", "WARRIOR_71", "WARRIOR", 2}, {std::nullopt, "Druid", "DRUID", "DRUID", 1}};
  p.groups = {{61284, "details", {"Details_Core", "Details"}, std::nullopt, false},
              {std::nullopt, "Bagnon", {"Bagnon"}, std::nullopt, false}};
  // Format 5: the folder equal to the profile id, else the group's first folder.
  p.profiles = {{std::nullopt, "Details", "Details", "Default", "DET1", std::nullopt, std::nullopt},
                {std::nullopt, "other", "Bagnon", "Mine", "BAG1", std::nullopt, std::nullopt}};
  p.format = 5;
  return p;
}

Pack golden_pack_format11() {
  Pack p;
  p.id = "d26708e8dd7e7e59";
  p.created_at = "2024-03-02T08:00:00Z";
  p.character = "Ann";
  p.realm = "Silvermoon";
  p.addon_folders = {"Details", "Details_Core", "DornwickUI"};
  // The document has three profiles, but the one with a pastedAt time was not captured and is left
  // out here.
  p.captured_profiles = {{"Details", std::nullopt, "Default", "DET1"},
                         {"Details_Core", Resolution::kUltrawide, "Wide", "DET2"}};
  p.addon_versions = {{"Details", std::nullopt, "v11.0.2"}};
  p.layouts = {{Resolution::k1440p, "Main", "L1"}, {Resolution::kUltrawide, "Wide", "L2"}};
  p.cooldown_contents = {
      {71, "Warrior (Mine)", "c_4dd4669a", "WARRIOR", "CD", seconds_of("2024-03-01T10:00:00Z"), std::nullopt}};
  p.modules_off = std::vector<std::string>{"ActionBars", "Chat"};
  p.flavor = &retail_flavor();
  p.captured_at = seconds_of("2024-03-01T12:00:00Z");
  p.cooldowns = {{71, "Warrior (Arms)", "WARRIOR_71", "WARRIOR", 1},
                 {71, "Warrior (Mine)", "c_4dd4669a", "WARRIOR", 4}};
  p.groups = {{61284, "details", {"Details", "Details_Core"}, "Details! Damage Meter", true},
              {std::nullopt, "DornwickUI", {"DornwickUI"}, std::nullopt, false}};
  // The second profile's id is derived from the group's second folder at ultrawide.
  p.profiles = {
      {std::nullopt, "p-2917c055", "Details", "Default", "DET1", "v11.0.2", std::nullopt},
      {std::nullopt, "p-827b6a99", "Details_Core", "Wide", "DET2", std::nullopt, Resolution::kUltrawide},
      {seconds_of("2024-03-03T09:30:00Z"), "p-0000abcd", "Details", "Pasted", "DET3", std::nullopt, std::nullopt}};
  p.format = 11;
  return p;
}

JsonValue parse_document(std::string_view text) {
  // The byte bound is four times kJsonDocumentBytes and the depth bound is 64, so the helper is
  // looser than the reader under test.
  auto parsed = json_parse(text, kJsonDocumentBytes * 4, 64);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : JsonValue();
}

std::string finish_document(JsonValue document) {
  // The id is a hash of the text without the id, so the old one has to go before hashing.
  erase_member(document, "id");
  std::string id = sha256_hex(json_write(document)).substr(0, 16);
  // The id is appended at the end of the object; json_write puts members in sorted order, which is
  // how a golden text comes back unchanged.
  member(document, "id") = JsonValue(id);
  return json_write(document);
}

// The value must be an object. The reference points into it, so do not keep it across adding or
// erasing members of the same object.
JsonValue& member(JsonValue& object, std::string_view key) {
  JsonObject& members = *object.as_object();
  for (JsonMember& m : members) {
    if (m.key == key) return m.value;
  }
  members.push_back({std::string(key), JsonValue()});
  return members.back().value;
}

void erase_member(JsonValue& object, std::string_view key) {
  std::erase_if(*object.as_object(), [key](const JsonMember& m) { return m.key == key; });
}

JsonValue& element(JsonValue& array, std::size_t index) {
  // The value must be an array; an index past its end throws, so a wrong index fails the test.
  return array.as_array()->at(index);
}

}  // namespace brenmar::testing
