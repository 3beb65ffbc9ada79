/*
 * Feeds the answer readers hand-written JSON and compares what they return with exact values. The
 * checks rise from the bare body, through names that are numbers, to the fingerprint, latest-file,
 * page, pause, manual-only and title readers, and end with icon addresses and reason words.
 * unreadable_bodies supplies broken bodies that several readers must refuse alike, and latest
 * wraps one entry for the tests that vary only that entry. Two policies are kept apart:
 * fingerprint and latest answers fall as a whole on one bad entry, while project names lose just
 * the bad entry.
 */
#include "curseforge/curseforge_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/build_constants.h"

namespace brenmar {
namespace {

// Kept as a std::string so that the cases below can join it to literals with + and cut it with
// substr.
const std::string kSite(build::kCurseForgeSite);

// A body of valid JSON `size` bytes long: an object whose padding is white space.
std::string padded(std::string json, std::size_t size) {
  // Puts the spaces just before the closing brace, so the text stays valid JSON: padded("{}", 5)
  // gives a brace, three spaces and a brace. The size must not be below the text's length, because
  // the subtraction is unsigned and would wrap, and the text must not be empty.
  json.insert(json.size() - 1, size - json.size(), ' ');
  return json;
}

// Gives arrays inside one another, so nested(2) is "[[]]". The callers put the result in an
// object, which adds one more level.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Refusals every reader shares: the body itself is unusable.
std::vector<std::string> unreadable_bodies(const std::string& good_root_member) {
  // The argument is a member without braces, such as "x":1, that is meant to satisfy the reader
  // under test. It leaves the padded body correct in everything but its length, one byte above the
  // limit, so that case tests the size check alone.
  return {
      "",
      "not json",
      "[]",
      "\"text\"",
      "{\"a\":\"\xFF\"}",
      padded("{" + good_root_member + "}", kCurseForgeAnswerBytes + 1),
      "{\"deep\":" + nested(32) + "}",
  };
}

TEST(ReadCurseForgeAnswer, BoundsAndChecksTheBody) {
  // The size limit is inclusive: a body of exactly kCurseForgeAnswerBytes is read. Depth works the
  // same way: 31 arrays in an object make 32 levels and pass, while the shared list's 32 arrays
  // make 33 and fail.
  EXPECT_TRUE(read_curseforge_answer(padded("{}", kCurseForgeAnswerBytes)));
  EXPECT_TRUE(read_curseforge_answer("{\"deep\":" + nested(31) + "}"));
  for (const std::string& body : unreadable_bodies("\"x\":1")) {
    EXPECT_FALSE(read_curseforge_answer(body)) << body.substr(0, 40);
  }
}

// Both functions take decimal digits with at most one leading plus and differ in width. 4294967295
// is the largest 32-bit number, so 4294967296 is still a project but no longer a fingerprint;
// 18446744073709551615 is the 64-bit maximum, and one more fits neither. Leading zeros are
// dropped, so different names can give one number.
TEST(NumberNames, AcceptDigitsWithOnePlusWithinTheirWidth) {
  struct Case {
    std::string_view name;
    std::optional<std::uint32_t> fingerprint;
    std::optional<std::uint64_t> project;
  };
  const Case cases[] = {
      {"15", 15, 15},
      {"+15", 15, 15},
      {"007", 7, 7},
      {"0", 0, 0},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", std::nullopt, 4294967296u},
      {"18446744073709551615", std::nullopt, 18446744073709551615u},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"-15", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1a", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fingerprint_from_name(c.name), c.fingerprint) << c.name;
    EXPECT_EQ(project_from_name(c.name), c.project) << c.name;
  }
}

// Members the reader does not use, such as "other" and "extra", are passed over, an empty list
// keeps its fingerprint, and 6.0 counts as the whole number 6. The name "+16" is stored under 16.
TEST(ReadFingerprintAnswer, ReadsEveryMatch) {
  const auto answer = read_fingerprint_answer(
      R"({"other":1,"matches":{"15":[{"folders":["A","b c"],"project":1,"file":2,"extra":true},)"
      R"({"folders":[],"project":9007199254740991,"file":3}],"+16":[],"4294967295":[{"folders":["Z"],"project":5,"file":6.0}]}})");
  ASSERT_TRUE(answer);
  const FingerprintAnswer want = {
      {15, {{1, 2, {"A", "b c"}}, {9007199254740991, 3, {}}}},
      {16, {}},
      {4294967295u, {{5, 6, {"Z"}}}},
  };
  // The names "15" and "+15" differ as JSON text and meet only once they are turned into numbers.
  // The later list replaces the earlier one and is not joined to it. Later means later in the
  // text: sorted by name, "+15" would come first and the empty list would win.
  EXPECT_EQ(*answer, want);
  // Two names of one number: the later list.
  EXPECT_EQ(read_fingerprint_answer(R"({"matches":{"15":[],"+15":[{"folders":[],"project":1,"file":1}]}})"),
            (FingerprintAnswer{{15, {{1, 1, {}}}}}));
}

// A project number inside a match must be whole and lie from 1 to 9007199254740991, which is 2^53
// - 1, the top of the range where a double holds each whole number exactly. So 0, 1.5,
// 9007199254740992 and the text "1" fail. A match must also have a folder list of strings, even if
// that list is empty.
TEST(ReadFingerprintAnswer, RefusesTheWholeAnswerForAnyFault) {
  std::vector<std::string> bodies = unreadable_bodies(R"("matches":{})");
  const char* faults[] = {
      R"({})",
      R"({"matches":[]})",
      R"({"matches":null})",
      R"({"matches":{"-15":[]}})",
      R"({"matches":{"":[]}})",
      R"({"matches":{"4294967296":[]}})",
      R"({"matches":{"+":[]}})",
      R"({"matches":{"15":{}}})",
      R"({"matches":{"15":[1]}})",
      R"({"matches":{"15":[{"project":1,"file":2}]}})",
      R"({"matches":{"15":[{"folders":"A","project":1,"file":2}]}})",
      R"({"matches":{"15":[{"folders":["A",1],"project":1,"file":2}]}})",
      R"({"matches":{"15":[{"folders":[],"file":2}]}})",
      R"({"matches":{"15":[{"folders":[],"project":0,"file":2}]}})",
      R"({"matches":{"15":[{"folders":[],"project":9007199254740992,"file":2}]}})",
      R"({"matches":{"15":[{"folders":[],"project":1.5,"file":2}]}})",
      R"({"matches":{"15":[{"folders":[],"project":"1","file":2}]}})",
      R"({"matches":{"15":[{"folders":[],"project":1,"file":0}]}})",
      R"({"matches":{"15":[{"folders":[],"project":1,"file":-2}]}})",
      // One good entry does not save the answer.
      R"({"matches":{"1":[{"folders":[],"project":1,"file":1}],"x":[]}})",
  };
  bodies.insert(bodies.end(), std::begin(faults), std::end(faults));
  // The text is cut in the failure message because one shared body is longer than
  // kCurseForgeAnswerBytes.
  for (const std::string& body : bodies) EXPECT_FALSE(read_fingerprint_answer(body)) << body.substr(0, 80);
}

// Makes the entry the answer for project 7, so it must be a complete JSON value; the version tests
// then look up key 7.
std::string latest(const std::string& entry) {
  return R"({"resolved":{"7":)" + entry + "}}";
}

// Two numbers here sit on an edge that must still pass: fingerprint 0, and size 104857600, one
// below the size that the refusal test lists as too large.
const char* kGoodEntry =
    R"({"modules":[{"name":"MyAddon","fingerprint":123},{"name":"MyAddon_Options","fingerprint":0}],)"
    R"("version":"1.2.3","beta":true,"file":99,"size":104857600})";

// Covers what an entry may get wrong without loss of the answer. Project 8 has a page off the
// site, so only the page goes. In project 10 "manual" is a number, so the entry is read as a file;
// its version starts with a space and its "beta" is text, which leaves no version and false.
TEST(ReadLatestAnswer, ReadsInstallableAndManualEntries) {
  const auto answer =
      read_latest_answer(R"({"resolved":{"7":)" + std::string(kGoodEntry) +
                         R"(,"+8":{"manual":"distribution_off","page":"https://example.com/x"},)"
                         R"("9":{"manual":"not_available","page":")" +
                         kSite +
                         R"(wow/addons/x"},)"
                         R"("10":{"manual":5,"modules":[],"file":1,"size":1,"version":" 1.0","beta":"true"}}})");
  ASSERT_TRUE(answer);
  const LatestAnswer want = {
      {7, InstallableFile{{{"MyAddon", 123}, {"MyAddon_Options", 0}}, "1.2.3", 99, 104857600, true}},
      {8, ManualOnly{ManualReason::DistributionOff, std::nullopt}},
      {9, ManualOnly{ManualReason::NotAvailable, kSite + "wow/addons/x"}},
      {10, InstallableFile{{}, std::nullopt, 1, 1, false}},
  };
  EXPECT_EQ(*answer, want);
}

TEST(ReadLatestAnswer, KeepsOnlyVersionsThatPassTheVersionRule) {
  struct Case {
    std::string version;  // JSON text of the member
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"("v1.0 beta")", "v1.0 beta"},
      {R"(" 1.0")", std::nullopt},
      {R"("1.0\u00a0")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("1\u0007")", std::nullopt},
      {R"("1\u0085")", std::nullopt},
      {"\"" + std::string(100, 'x') + "\"", std::string(100, 'x')},
      {"\"" + std::string(101, 'x') + "\"", std::nullopt},
      {R"(12)", std::nullopt},
      {R"(null)", std::nullopt},
  };
  // 100 two-byte characters: counted as characters, not bytes.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xC3\xA9";
  for (const Case& c : cases) {
    const auto answer = read_latest_answer(latest(R"({"modules":[],"file":1,"size":1,"version":)" + c.version + "}"));
    ASSERT_TRUE(answer) << c.version;
    // std::get throws if the entry was read as ManualOnly, and at(7) throws if it is missing;
    // either one fails the test.
    EXPECT_EQ(std::get<InstallableFile>(answer->at(7)).version, c.want) << c.version;
  }
  const auto answer = read_latest_answer(latest(R"({"modules":[],"file":1,"size":1,"version":")" + wide + "\"}"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(std::get<InstallableFile>(answer->at(7)).version, wide);
}

// An entry without a "manual" word needs modules, file and size, each in range: size runs from 1
// to 104857600, file starts at 1, and a module fingerprint must fit 32 bits. Module names "..",
// "a/b" and "" are refused, as none of them names a single folder. Paused is a ManualReason, yet
// "paused" is no valid word inside an answer.
TEST(ReadLatestAnswer, RefusesTheWholeAnswerForAnyFault) {
  std::vector<std::string> bodies = unreadable_bodies(R"("resolved":{})");
  const std::string faults[] = {
      R"({})",
      R"({"resolved":[]})",
      R"({"resolved":{"x":{"manual":"not_available"}}})",
      R"({"resolved":{"-7":{"manual":"not_available"}}})",
      latest("[]"),
      latest(R"({"manual":"paused"})"),
      latest(R"({"manual":"other"})"),
      latest(R"({"file":1,"size":1})"),
      latest(R"({"modules":{},"file":1,"size":1})"),
      latest(R"({"modules":[1],"file":1,"size":1})"),
      latest(R"({"modules":[{"name":"..","fingerprint":1}],"file":1,"size":1})"),
      latest(R"({"modules":[{"name":"a/b","fingerprint":1}],"file":1,"size":1})"),
      latest(R"({"modules":[{"name":"","fingerprint":1}],"file":1,"size":1})"),
      latest(R"({"modules":[{"name":"A","fingerprint":4294967296}],"file":1,"size":1})"),
      latest(R"({"modules":[{"name":"A","fingerprint":-1}],"file":1,"size":1})"),
      latest(R"({"modules":[{"name":"A"}],"file":1,"size":1})"),
      latest(R"({"modules":[{"fingerprint":1}],"file":1,"size":1})"),
      latest(R"({"modules":[],"file":0,"size":1})"),
      latest(R"({"modules":[],"size":1})"),
      latest(R"({"modules":[],"file":1,"size":0})"),
      latest(R"({"modules":[],"file":1,"size":104857601})"),
      latest(R"({"modules":[],"file":1,"size":1.5})"),
      latest(R"({"modules":[],"file":1})"),
      // A good entry beside a bad one.
      R"({"resolved":{"1":{"manual":"not_available"},"2":{"manual":"gone"}}})",
  };
  bodies.insert(bodies.end(), std::begin(faults), std::end(faults));
  for (const std::string& body : bodies) EXPECT_FALSE(read_latest_answer(body)) << body.substr(0, 80);
}

// Both names turn into 7, and the entry further on in the text wins. In name order "+7" would come
// before "7", and the result would be NotAvailable.
TEST(ReadLatestAnswer, AProjectNamedTwiceKeepsTheLaterEntry) {
  const auto answer =
      read_latest_answer(R"({"resolved":{"7":{"manual":"not_available"},"+7":{"manual":"distribution_off"}}})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (LatestAnswer{{7, ManualOnly{ManualReason::DistributionOff, std::nullopt}}}));
}

// A page passes only if it starts with the whole site base and is free of characters such as ?, %,
// spaces and non-ASCII letters. The address is not trimmed or repaired: two leading spaces are
// enough to lose it.
TEST(ReadCurseForgePage, TakesOnlyPlainAddressesOnTheSite) {
  struct Case {
    std::string page;
    bool kept;
  };
  // The fill is worked out from the base's own length, so the two long cases have 299 and 300
  // characters in total whatever the base is; 299 is the most that is kept.
  const Case cases[] = {
      {kSite + "wow/addons/some-addon", true},
      {kSite + "projects/12_3:x.y", true},
      {kSite, true},
      {kSite + std::string(299 - kSite.size(), 'a'), true},
      {kSite + std::string(300 - kSite.size(), 'a'), false},
      {kSite.substr(0, kSite.size() - 1), false},
      {"https://example.com/wow/addons/x", false},
      {"http://www.curseforge.com/x", false},
      {kSite + "x?y=1", false},
      {kSite + "x%20y", false},
      {kSite + "x y", false},
      {kSite + "\xC3\xA9", false},
      {"  " + kSite, false},
  };
  for (const Case& c : cases) {
    const JsonValue value(c.page);
    EXPECT_EQ(read_curseforge_page(&value), c.kept ? std::optional(c.page) : std::nullopt) << c.page;
  }
  // A value that is not text and a null pointer both give no page, so the reader copes with a page
  // that is absent or of the wrong type.
  const JsonValue number(5);
  EXPECT_FALSE(read_curseforge_page(&number));
  EXPECT_FALSE(read_curseforge_page(nullptr));
}

// A pause needs an object whose "error" is exactly "curseforge_paused"; further members are
// ignored. The manual-only reader needs two words, the error and a known reason, and gives nothing
// if either is missing or different, while a page off the site costs only the page.
TEST(PauseAndManualAnswers, ReadTheirErrorWords) {
  EXPECT_TRUE(is_pause_answer(R"({"error":"curseforge_paused","message":"later"})"));
  for (const char* body : {R"({"error":"paused"})", R"({"error":1})", R"({})", R"(["curseforge_paused"])", "x", ""}) {
    EXPECT_FALSE(is_pause_answer(body)) << body;
  }

  struct Case {
    std::string body;
    std::optional<ManualOnly> want;
  };
  const Case cases[] = {
      {R"({"error":"manual_only","reason":"not_available"})", ManualOnly{ManualReason::NotAvailable, std::nullopt}},
      {R"({"error":"manual_only","reason":"distribution_off","page":")" + kSite + R"(p"})",
       ManualOnly{ManualReason::DistributionOff, kSite + "p"}},
      {R"({"error":"manual_only","reason":"distribution_off","page":"https://evil.example/"})",
       ManualOnly{ManualReason::DistributionOff, std::nullopt}},
      {R"({"error":"manual_only","reason":"paused"})", std::nullopt},
      {R"({"error":"manual_only"})", std::nullopt},
      {R"({"error":"other","reason":"not_available"})", std::nullopt},
      {R"({"reason":"not_available"})", std::nullopt},
      {R"([])", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_manual_only_answer(c.body), c.want) << c.body;
}

TEST(ReadProjectNames, SkipsBadEntriesOneByOne) {
  const std::vector<std::uint64_t> requested = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::string long_title(201, 'x');
  const auto names = read_project_names(
      R"({"names":{"1":"  Deadly Boss Mods  ","2":")" + long_title +
          R"(","3":"Details!","99":"Not asked",)"
          R"("x":"Bad name","4":5,"5":"   ","6":"Bell\u0007","+7":"Seven","8":"Eight","+8":"Later eight",)"
          R"("9":"\u00e9t\u00e9\u3000"}})",
      requested);
  ASSERT_TRUE(names);
  const ProjectNames want = {
      {1, "Deadly Boss Mods"}, {3, "Details!"}, {7, "Seven"}, {8, "Later eight"}, {9, "\xC3\xA9t\xC3\xA9"},
  };
  EXPECT_EQ(*names, want);
  EXPECT_EQ(read_project_names(R"({"names":{"1":")" + std::string(200, 'x') + R"("}})", requested),
            (ProjectNames{{1, std::string(200, 'x')}}));

  // Skipping applies to entries only: an unreadable body, or a "names" that is missing or not an
  // object, still refuses the answer.
  for (const std::string& body : unreadable_bodies(R"("names":{})")) {
    EXPECT_FALSE(read_project_names(body, requested)) << body.substr(0, 40);
  }
  for (const char* body : {R"({})", R"({"names":[]})", R"({"names":"x"})"}) {
    EXPECT_FALSE(read_project_names(body, requested)) << body;
  }
}

// Only status 200 with a body that is not empty gives an address. The type is cut at the
// semicolon, trimmed and compared as a whole without case, so "Image/PNG; charset=binary" matches
// and "image/pngx" does not. The bytes are not checked against the type: "abc" passes as a JPEG.
// Base64 makes four characters from three bytes, so 3 bytes give YWJj, 2 give YWI= with one fill
// sign, and 4 give iVBORw== with two.
TEST(IconDataAddress, AcceptsThreeImageTypes) {
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G'};
  struct Case {
    std::uint16_t status;
    std::optional<std::string> content_type;
    std::vector<std::uint8_t> body;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {200, "image/png", png, "data:image/png;base64,iVBORw=="},
      {200, "Image/PNG; charset=binary", png, "data:image/png;base64,iVBORw=="},
      {200, " image/jpeg ;q=1", {'a', 'b', 'c'}, "data:image/jpeg;base64,YWJj"},
      {200, "IMAGE/WEBP", {'a', 'b'}, "data:image/webp;base64,YWI="},
      {200, "image/gif", png, std::nullopt},
      {200, "image/svg+xml", png, std::nullopt},
      {200, "image/pngx", png, std::nullopt},
      {200, std::nullopt, png, std::nullopt},
      {200, "image/png", {}, std::nullopt},
      {404, "image/png", png, std::nullopt},
      {204, "image/png", png, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(icon_data_address(c.status, c.content_type, c.body), c.want) << c.content_type.value_or("<none>");
  }
}

// Paused has a word here although the readers above refuse "paused" as a reason in a body.
TEST(ManualReasonWord, NamesEachReason) {
  EXPECT_EQ(manual_reason_word(ManualReason::NotAvailable), "not_available");
  EXPECT_EQ(manual_reason_word(ManualReason::DistributionOff), "distribution_off");
  EXPECT_EQ(manual_reason_word(ManualReason::Paused), "paused");
}

}  // namespace
}  // namespace brenmar
