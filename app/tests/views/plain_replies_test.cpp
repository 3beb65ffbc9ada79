#include "views/plain_replies.h"

#include <gtest/gtest.h>

#include "json/json_writer.h"

namespace brenmar {
namespace {

TEST(PlainReplies, ObjectsAndWords) {
  EXPECT_EQ(json_write_ordered(icons_reply({})), "{}");
  EXPECT_EQ(json_write_ordered(icons_reply({{"details", "data:image/png;base64,AA"}, {"bad\xFF", "x\xC3"}})),
            "{\"bad\xEF\xBF\xBD\":\"x\xEF\xBF\xBD\",\"details\":\"data:image/png;base64,AA\"}");
  // Two keys that repair to one text: the first stays, so no member repeats.
  EXPECT_EQ(json_write_ordered(sections_reply({{"a\xFE", true}, {"a\xFF", false}})), "{\"a\xEF\xBF\xBD\":true}");
  EXPECT_EQ(json_write_ordered(sections_reply({{"earlierReleases", false}, {"log", true}})),
            "{\"earlierReleases\":false,\"log\":true}");
  EXPECT_EQ(json_write_ordered(word_reply(std::nullopt)), "null");
  EXPECT_EQ(json_write_ordered(word_reply("check")), "\"check\"");
}

}  // namespace
}  // namespace brenmar
