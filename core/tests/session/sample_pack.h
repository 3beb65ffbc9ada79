// The pack the creator tests publish: a format 5 document in canonical form (its id is
// the content id of the text without "id").
#pragma once

#include <string_view>

namespace brenmar::testing {

inline constexpr std::string_view kPackText =
    R"j({"addons":[{"id":"brenmarui"},{"curseforge":{"project":61284},"folders":["Details_Core","Details"],"id":"details"},)j"
    R"j({"folders":["Bagnon"],"id":"Bagnon"}],"capturedFrom":{"at":"2024-03-01T12:00:00Z","character":"Ann","realm":"Silvermoon"},)j"
    R"j("cooldowns":{"DRUID":{"class":"DRUID","revision":1},"WARRIOR_71":{"class":"WARRIOR","revision":2,"spec":71}},)j"
    R"j("createdAt":"x","editMode":{"import":"","source":""},"flavor":"retail","id":"c44f972c367576e5","pack":5,)j"
    R"j("profiles":[{"addon":"details","id":"Details","import":"DET1","source":"Default"},)j"
    R"j({"addon":"Bagnon","id":"other","import":"BAG1","source":"Mine"}],"resolution":"1440p"})j";

}  // namespace brenmar::testing
