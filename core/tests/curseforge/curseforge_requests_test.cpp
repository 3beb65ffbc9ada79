/*
 * Drives the fetch and link functions against FakeServiceCalls, which hands out prepared answers
 * and records the calls made. A typical test prepares an answer, runs one function, then compares
 * the result and the recorded method, path, body and byte cap. The cases turn on statuses, failure
 * codes and the choice between a result and a refusal. A pause counts as a result for the latest
 * and file requests, not as a failure.
 */
#include "curseforge/curseforge_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/build_constants.h"
#include "testing/fake_service_calls.h"

namespace brenmar {
namespace {

using testing::FakeServiceCalls;
using Answer = FakeServiceCalls::Answer;
using Call = FakeServiceCalls::Call;

const std::string kRequestSite(build::kCurseForgeSite);

Answer ok(std::string body) {
  return Answer{200, std::move(body), "application/json", std::nullopt};
}
Answer status(std::uint16_t code, std::string body) {
  return Answer{code, std::move(body), "application/json", std::nullopt};
}
// A failure carries status 200 and an empty body, so the code alone marks it. A caller that
// trusted the status first would take it for an answered request.
Answer failure(std::string code) {
  return Answer{200, "", std::nullopt, std::move(code)};
}

// Returns void because ASSERT_EQ leaves the function with a plain return. The count is asserted
// first, since calls[0] would read past the end of an empty list. A failed assertion ends only
// this helper; the calling test goes on.
void expect_one_call(const FakeServiceCalls& fake, const Call& want) {
  const auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, want.method);
  EXPECT_EQ(calls[0].path, want.path);
  EXPECT_EQ(calls[0].body, want.body);
  EXPECT_EQ(calls[0].cap, want.cap);
}

class RecordingSink final : public ByteSink {
 public:
  // Appends, so a body that comes in several chunks is joined in order. It always reports success;
  // the case of a sink that refuses is made with a failure code instead.
  std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override {
    bytes.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
  }
  std::string bytes;
};

// Asking for nothing is a successful empty answer, not a refusal, and it costs no request.
TEST(FetchCurseForgeFingerprints, AnEmptyListAsksNothing) {
  FakeServiceCalls fake;
  EXPECT_EQ(fetch_curseforge_fingerprints(fake, {}), FingerprintAnswer{});
  EXPECT_TRUE(fake.calls().empty());
}

// The 4500 numbers run down from 4294967295 to 4294962796, so the third answer names the last one
// sent. Answers are merged without a check against what was asked: 7 is not in the list and stays,
// and the second answer replaces the entry for 4294967295, though that number went out in the
// first chunk.
TEST(FetchCurseForgeFingerprints, SendsChunksOf2000AndMergesTheAnswers) {
  std::vector<std::uint32_t> fingerprints;
  for (std::uint32_t i = 0; i < 4500; ++i) fingerprints.push_back(4294967295u - i);
  FakeServiceCalls fake;
  fake.answer("/v1/curseforge/fingerprints",
              ok(R"({"matches":{"4294967295":[{"folders":["A"],"project":1,"file":1}],"7":[]}})"));
  fake.answer("/v1/curseforge/fingerprints",
              ok(R"({"matches":{"4294967295":[{"folders":["B"],"project":2,"file":2}]}})"));
  fake.answer("/v1/curseforge/fingerprints", ok(R"({"matches":{"4294962796":[]}})"));
  const auto answer = fetch_curseforge_fingerprints(fake, fingerprints);
  ASSERT_TRUE(answer);
  // A fingerprint answered again keeps the later entry.
  const FingerprintAnswer want = {{4294967295u, {{2, 2, {"B"}}}}, {7, {}}, {4294962796u, {}}};
  EXPECT_EQ(*answer, want);

  const auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 3u);
  const std::size_t sizes[] = {2000, 2000, 500};
  std::size_t at = 0;
  // The offset at is where a chunk starts in the full list: 0, 2000, then 4000. The expected body
  // keeps the caller's order and has no comma before the first number, as in
  // values=4294967295,4294967294.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    std::string body = "values=";
    for (std::size_t j = 0; j < sizes[i]; ++j)
      body.append(j > 0 ? "," : "").append(std::to_string(fingerprints[at + j]));
    at += sizes[i];
    EXPECT_EQ(calls[i].method, "POST");
    EXPECT_EQ(calls[i].path, "/v1/curseforge/fingerprints");
    EXPECT_EQ(calls[i].body, body) << i;
    // 2097152 bytes is 2 MiB, four times the cap of the latest, names and link requests below.
    EXPECT_EQ(calls[i].cap, 2097152u);
  }
}

// Two good chunks do not save the lookup. A failure code, a status other than 200, even 201, or a
// body that is no valid fingerprint answer drops what was already merged.
TEST(FetchCurseForgeFingerprints, AFailedChunkDropsTheWholeLookup) {
  const Answer third_answers[] = {
      failure("catalog_unreachable"),
      status(500, R"({"matches":{}})"),
      status(201, R"({"matches":{}})"),
      ok(R"({"matches":{"-1":[]}})"),
      ok("not json"),
  };
  // The 4500 values are all the same and three calls are still expected, so repeats are sent as
  // they are and count towards the chunk size.
  const std::vector<std::uint32_t> fingerprints(4500, 1);
  for (const Answer& third : third_answers) {
    FakeServiceCalls fake;
    fake.answer("", ok(R"({"matches":{"1":[]}})"));
    fake.answer("", ok(R"({"matches":{"1":[]}})"));
    fake.answer("", third);
    EXPECT_FALSE(fetch_curseforge_fingerprints(fake, fingerprints)) << third.body;
    EXPECT_EQ(fake.calls().size(), 3u);
  }
  // The first failing chunk ends the lookup.
  FakeServiceCalls fake;
  fake.answer("", failure("signed_out"));
  EXPECT_FALSE(fetch_curseforge_fingerprints(fake, fingerprints));
  EXPECT_EQ(fake.calls().size(), 1u);
}

// Has no "version" and no "beta" member, which the reader turns into nullopt and false.
const char* kInstallable = R"({"modules":[{"name":"A","fingerprint":1}],"file":10,"size":100})";

// The path carries the flavor's family, not the flavor itself: forever and its beta both ask for
// "forever". Project numbers keep the caller's order, so {3, 1, 2} is sent as 3,1,2.
TEST(FetchCurseForgeLatest, AsksForTheFamilysFiles) {
  struct Case {
    const GameFlavor* flavor;
    std::vector<std::uint64_t> projects;
    std::string path;
  };
  const Case cases[] = {
      {&retail_flavor(), {3, 1, 2}, "/v1/curseforge/latest/retail?projects=3,1,2"},
      {&forever_flavor(), {9007199254740991}, "/v1/curseforge/latest/forever?projects=9007199254740991"},
      {&forever_beta_flavor(), {5}, "/v1/curseforge/latest/forever?projects=5"},
  };
  for (const Case& c : cases) {
    FakeServiceCalls fake;
    std::string body = R"({"resolved":{)";
    // An answer that leaves out a requested project is refused, so the body gets one entry for
    // each: for {3, 1, 2} the names are "3", "1" and "2".
    for (std::size_t i = 0; i < c.projects.size(); ++i) {
      body += (i > 0 ? ",\"" : "\"") + std::to_string(c.projects[i]) + "\":" + kInstallable;
    }
    fake.answer(c.path, ok(body + "}}"));
    const auto answer = fetch_curseforge_latest(fake, *c.flavor, c.projects);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->size(), c.projects.size());
    expect_one_call(fake, {"GET", c.path, std::nullopt, 524288});
  }
}

// Completeness is checked one way: a missing project refuses the answer, while project 3, which
// was not requested, stays in. A pause needs both status 503 and its error word, and then gives
// Paused for each requested project. The same body under 200, or another body under 503, is
// refused.
TEST(FetchCurseForgeLatest, ReadsEachKindOfAnswer) {
  const std::string path = "/v1/curseforge/latest/retail?projects=1,2";
  const std::vector<std::uint64_t> projects = {1, 2};
  const ManualOnly paused{ManualReason::Paused, std::nullopt};
  struct Case {
    const char* what;
    Answer answer;
    std::optional<LatestAnswer> want;
  };
  const Case cases[] = {
      {"both answered",
       ok(R"({"resolved":{"1":)" + std::string(kInstallable) +
          R"(,"2":{"manual":"not_available"},"3":{"manual":"not_available"}}})"),
       LatestAnswer{{1, InstallableFile{{{"A", 1}}, std::nullopt, 10, 100, false}},
                    {2, ManualOnly{ManualReason::NotAvailable, std::nullopt}},
                    {3, ManualOnly{ManualReason::NotAvailable, std::nullopt}}}},
      {"one requested project missing", ok(R"({"resolved":{"1":)" + std::string(kInstallable) + "}}"), std::nullopt},
      {"refused answer", ok(R"({"resolved":{"1":{"manual":"x"},"2":{"manual":"not_available"}}})"), std::nullopt},
      {"paused", status(503, R"({"error":"curseforge_paused"})"), LatestAnswer{{1, paused}, {2, paused}}},
      {"503 of another kind", status(503, R"({"error":"busy"})"), std::nullopt},
      {"503 without JSON", status(503, "Service Unavailable"), std::nullopt},
      {"not found", status(404, R"({"resolved":{}})"), std::nullopt},
      {"paused with status 200", ok(R"({"error":"curseforge_paused"})"), std::nullopt},
      {"failed request", failure("catalog_unreachable"), std::nullopt},
  };
  for (const Case& c : cases) {
    FakeServiceCalls fake;
    fake.answer(path, c.answer);
    EXPECT_EQ(fetch_curseforge_latest(fake, retail_flavor(), projects), c.want) << c.what;
  }
}

// The status picks the path: 200 is a download, 409 counts only with a readable manual-only body,
// 503 only with the pause word, and the other cases are plain failures. A 409 with the reason
// "paused" fails, because a pause is recognised only through 503.
TEST(FetchCurseForgeFile, DownloadsIntoTheSinkOrSaysWhyNot) {
  const std::string path = "/v1/curseforge/files/5/6?flavor=forever";
  struct Case {
    const char* what;
    Answer answer;
    DownloadOutcome want;
  };
  const Case cases[] = {
      {"downloaded", ok("PK archive bytes"), DownloadOutcome::downloaded()},
      {"manual only",
       status(409, R"({"error":"manual_only","reason":"not_available","page":")" + kRequestSite + R"(p/x"})"),
       DownloadOutcome::manual_only({ManualReason::NotAvailable, kRequestSite + "p/x"})},
      {"distribution off", status(409, R"({"error":"manual_only","reason":"distribution_off"})"),
       DownloadOutcome::manual_only({ManualReason::DistributionOff, std::nullopt})},
      {"409 paused reason", status(409, R"({"error":"manual_only","reason":"paused"})"), DownloadOutcome::failed()},
      {"409 other body", status(409, R"({"error":"conflict"})"), DownloadOutcome::failed()},
      {"paused", status(503, R"({"error":"curseforge_paused"})"),
       DownloadOutcome::manual_only({ManualReason::Paused, std::nullopt})},
      {"503 other body", status(503, "down"), DownloadOutcome::failed()},
      {"404", status(404, ""), DownloadOutcome::failed()},
      {"too large", failure("download_too_large"), DownloadOutcome::failed()},
      {"sink refused", failure("download_refused"), DownloadOutcome::failed()},
      {"signed out", failure("signed_out"), DownloadOutcome::failed()},
  };
  for (const Case& c : cases) {
    FakeServiceCalls fake;
    fake.answer(path, c.answer);
    RecordingSink sink;
    EXPECT_EQ(fetch_curseforge_file(fake, forever_beta_flavor(), 5, 6, sink, {}), c.want) << c.what;
    // 104857600 is also the largest size that the latest-answer reader accepts, so a file whose
    // stated size it lets through fits under this cap.
    expect_one_call(fake, {"DOWNLOAD", path, std::nullopt, 104857600});
    // The sink is compared only after a download; the test fixes nothing about its content after
    // another outcome.
    if (c.want.kind == DownloadOutcome::Kind::Downloaded) {
      EXPECT_EQ(sink.bytes, "PK archive bytes");
    }
  }
}

// The path keeps the order 2, 1, and " One " is trimmed. Project 3 was not asked for and is left
// out, unlike in the latest lookup, which keeps extra entries.
TEST(FetchCurseForgeNames, AsksForTheProjectsAndReadsTheTitles) {
  const std::string path = "/v1/curseforge/names?projects=2,1";
  const std::vector<std::uint64_t> projects = {2, 1};
  FakeServiceCalls fake;
  fake.answer(path, ok(R"({"names":{"1":" One ","2":"Two","3":"Three"}})"));
  EXPECT_EQ(fetch_curseforge_names(fake, projects), (ProjectNames{{1, "One"}, {2, "Two"}}));
  expect_one_call(fake, {"GET", path, std::nullopt, 524288});

  // Each of these gives no names at all, even the status 500 whose body alone would be a valid,
  // empty answer.
  for (const Answer& a : {status(500, R"({"names":{}})"), ok(R"({"names":[]})"), ok("x"), failure("signed_out")}) {
    FakeServiceCalls other;
    other.answer(path, a);
    EXPECT_FALSE(fetch_curseforge_names(other, projects)) << a.body;
  }
}

TEST(FetchCurseForgeIcon, GivesADataAddress) {
  const std::string path = "/v1/curseforge/icons/42";
  FakeServiceCalls fake;
  fake.answer(path, Answer{200, "abc", "Image/PNG; q=1", std::nullopt});
  EXPECT_EQ(fetch_curseforge_icon(fake, 42), "data:image/png;base64,YWJj");
  // The cap of 262144 bytes, 256 KiB, applies to the raw image; Base64 then makes the address
  // about a third longer.
  expect_one_call(fake, {"GET", path, std::nullopt, 262144});

  // A missing type is not guessed from the bytes, and an empty body is refused even under a good
  // type and status.
  const Answer refused[] = {
      Answer{200, "abc", "image/gif", std::nullopt},
      Answer{200, "abc", std::nullopt, std::nullopt},
      Answer{200, "", "image/png", std::nullopt},
      Answer{404, "abc", "image/png", std::nullopt},
      failure("catalog_unreachable"),
  };
  for (const Answer& a : refused) {
    FakeServiceCalls other;
    other.answer(path, a);
    EXPECT_FALSE(fetch_curseforge_icon(other, 42)) << a.content_type.value_or("<none>");
  }
}

// The folder goes into a query, so bytes other than letters, digits and - . _ ~ become a percent
// sign and two hex digits. Left raw, the & in "x&y=z" would end the folder and start a second
// parameter. Encoding works on the UTF-8 bytes, so C3 A9 becomes %C3%A9. A space is written %20
// and a plus %2B, which keeps the two apart. The link adds project= or slug=, whichever it holds.
TEST(LinkCurseForgeProject, SendsTheEncodedFolderAndTheLink) {
  struct Case {
    const GameFlavor* flavor;
    std::string folder;
    CurseForgeLink link;
    std::string path;
  };
  const Case cases[] = {
      {&retail_flavor(), "My Addon+", CurseForgeLink::of_project(12345),
       "/v1/curseforge/link/retail?folder=My%20Addon%2B&project=12345"},
      {&forever_beta_flavor(), "A-b.c_d~", CurseForgeLink::of_slug("some-addon"),
       "/v1/curseforge/link/forever?folder=A-b.c_d~&slug=some-addon"},
      {&retail_flavor(), "x&y=z/\xC3\xA9%", CurseForgeLink::of_project(1),
       "/v1/curseforge/link/retail?folder=x%26y%3Dz%2F%C3%A9%25&project=1"},
  };
  for (const Case& c : cases) {
    FakeServiceCalls fake;
    fake.answer(c.path, ok(R"({"project":77})"));
    EXPECT_EQ(link_curseforge_project(fake, *c.flavor, c.folder, c.link), 77u) << c.path;
    expect_one_call(fake, {"GET", c.path, std::nullopt, 524288});
  }
}

// The checks have a fixed rank. A failure code is returned as it stands. Next the body must be
// readable JSON, or the result is catalog_unexpected whatever the status. Then status 200 needs a
// project from 1 to 9007199254740991, and the error statuses return the text in "error", even when
// it is empty, or link_failed if there is no such text.
TEST(LinkCurseForgeProject, GivesTheProjectOrACode) {
  struct Case {
    Answer answer;
    std::expected<std::uint64_t, std::string> want;
  };
  const Case cases[] = {
      {ok(R"({"project":9007199254740991})"), 9007199254740991u},
      {ok(R"({"project":0})"), std::unexpected("catalog_unexpected")},
      {ok(R"({"project":9007199254740992})"), std::unexpected("catalog_unexpected")},
      {ok(R"({"project":"5"})"), std::unexpected("catalog_unexpected")},
      {ok(R"([5])"), std::unexpected("catalog_unexpected")},
      {ok("not json"), std::unexpected("catalog_unexpected")},
      {ok("{\"project\":1,\"x\":\"\xFF\"}"), std::unexpected("catalog_unexpected")},
      {status(404, R"({"error":"link_not_found"})"), std::unexpected("link_not_found")},
      {status(400, R"({"error":""})"), std::unexpected("")},
      {status(500, R"({"message":"x"})"), std::unexpected("link_failed")},
      {status(500, R"({"error":5})"), std::unexpected("link_failed")},
      {status(500, R"(["link_not_found"])"), std::unexpected("link_failed")},
      {status(502, "Bad Gateway"), std::unexpected("catalog_unexpected")},
      // A body that is not UTF-8 outranks the status and its error word.
      {status(404, "{\"error\":\"link_not_found\",\"x\":\"\xFF\"}"), std::unexpected("catalog_unexpected")},
      {failure("signed_out"), std::unexpected("signed_out")},
      {failure("catalog_unreachable"), std::unexpected("catalog_unreachable")},
  };
  for (const Case& c : cases) {
    FakeServiceCalls fake;
    fake.answer("", c.answer);
    // Comparing std::expected checks which side is held as well as its content, so an error code
    // cannot pass for a project.
    EXPECT_EQ(link_curseforge_project(fake, retail_flavor(), "A", CurseForgeLink::of_project(1)), c.want)
        << c.answer.body.substr(0, 40);
  }
}

}  // namespace
}  // namespace brenmar
