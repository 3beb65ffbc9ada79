// Golden pack documents of formats 2, 5 and 11, and the packs they hold.
//
// The texts and their ids were computed apart from this code (canonical JSON with
// sorted members, SHA-256 of the text without "id"), so the writer and the reader are
// both checked against an outside answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "pack/pack.h"

namespace brenmar::testing {

inline constexpr std::string_view kGoldenFormat2 =
    R"j({"addons":[{"id":"brenmarui"},{"folder":"Bagnon","version":"10.2"},{"folder":"Details"},{"folder":"Bagnon","version":"10.2"}],)j"
    R"j("capturedFrom":{"at":"2024-03-01T12:00:00Z","character":"Tom","realm":"Ravenholdt"},)j"
    R"j("cooldowns":{"MAGE":{"import":"CD1","pastedAt":"2024-03-01T10:00:00Z","revision":3},"WARRIOR":{"revision":1}},)j"
    R"j("createdAt":"2024-03-02T08:00:00Z","editMode":{"import":"EDIT1","source":"Main"},"flavor":"forever",)j"
    R"j("id":"b3b4152af4fbcfe0","pack":2,"profile":{"addon":"Details","import":"DET1","source":"Default"},"resolution":"1440p"})j";

inline constexpr std::string_view kGoldenFormat5 =
    R"j({"addons":[{"id":"brenmarui"},{"curseforge":{"project":61284},"folders":["Details_Core","Details"],"id":"details"},)j"
    R"j({"folders":["Bagnon"],"id":"Bagnon"}],"capturedFrom":{"at":"2024-03-01T12:00:00Z","character":"Ann","realm":"Silvermoon"},)j"
    R"j("cooldowns":{"DRUID":{"class":"DRUID","revision":1},"WARRIOR_71":{"class":"WARRIOR","revision":2,"spec":71}},)j"
    R"j("createdAt":"x","editMode":{"import":"","source":""},"flavor":"retail","id":"c44f972c367576e5","pack":5,)j"
    R"j("profiles":[{"addon":"details","id":"Details","import":"DET1","source":"Default"},)j"
    R"j({"addon":"Bagnon","id":"other","import":"BAG1","source":"Mine"}],"resolution":"1440p"})j";

inline constexpr std::string_view kGoldenFormat11 =
    R"j({"addons":[{"id":"brenmarui"},{"curseforge":{"project":61284},"folders":["Details","Details_Core"],"id":"details",)j"
    R"j("interface":true,"title":"Details! Damage Meter"},{"folders":["DornwickUI"],"id":"DornwickUI"}],)j"
    R"j("capturedFrom":{"at":"2024-03-01T12:00:00Z","character":"Ann","realm":"Silvermoon"},)j"
    R"j("cooldowns":{"WARRIOR_71":{"class":"WARRIOR","name":"Warrior (Arms)","revision":1,"spec":71},)j"
    R"j("c_4dd4669a":{"class":"WARRIOR","import":"CD","name":"Warrior (Mine)","pastedAt":"2024-03-01T10:00:00Z","revision":4,"spec":71}},)j"
    R"j("createdAt":"2024-03-02T08:00:00Z","flavor":"retail","id":"d26708e8dd7e7e59",)j"
    R"j("layouts":[{"import":"L1","resolution":"1440p","source":"Main"},{"import":"L2","resolution":"ultrawide","source":"Wide"}],)j"
    R"j("modulesOff":{"DornwickUI":["ActionBars","Chat"]},"pack":11,)j"
    R"j("profiles":[{"addon":"details","id":"p-2917c055","import":"DET1","madeWith":"v11.0.2","source":"Default"},)j"
    R"j({"addon":"details","id":"p-827b6a99","import":"DET2","resolution":"ultrawide","source":"Wide"},)j"
    R"j({"addon":"details","id":"p-0000abcd","import":"DET3","pastedAt":"2024-03-03T09:30:00Z","source":"Pasted"}]})j";

// Seconds of a whole-second time text.
std::int64_t seconds_of(std::string_view time_text);

Pack golden_pack_format2();
Pack golden_pack_format5();
Pack golden_pack_format11();

// The document as a value (the text must parse).
JsonValue parse_document(std::string_view text);

// The canonical text of `document` with "id" set to its content id.
std::string finish_document(JsonValue document);

// The member `key` of an object, added as null when missing.
JsonValue& member(JsonValue& object, std::string_view key);
// Removes the member `key` of an object.
void erase_member(JsonValue& object, std::string_view key);
// Element `index` of an array.
JsonValue& element(JsonValue& array, std::size_t index);

}  // namespace brenmar::testing
