/*
 * Tests how the app's own AddOn builds are read from a JSON document, judged usable, downloaded by
 * digest and installed. The reader tests start from a well-formed build text and spoil one raw
 * member per case. The install tests share one fixture: build_of zips a file set into archive_ and
 * describes it, and install then serves archive_ through a fake fetch. A test that needs a bad
 * download therefore changes archive_ between those two calls. Failed installs are judged by their
 * error and by what is left on disk.
 */
#include "addons/own_builds.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addons/addon_fixture.h"
#include "addons/json_texts.h"
#include "json/json_reader.h"
#include "testing/fake_service_calls.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using F = OwnBuildFailure::Kind;
using testing::FileSet;
using testing::kBackupStamp;
using testing::read_file;
using testing::write_file;
using testing::zip_of;

// 64 lower-case hex digits, the length of a SHA-256 digest. It stands both in the build texts and
// in the download path, so the tests can compare it as text.
const std::string kHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Unparsable text is reported but does not stop the test; the caller then gets a default
// JsonValue. The malformed documents below must still be valid JSON, so that the refusal comes
// from read_own_builds and not from here.
JsonValue parse(const std::string& text) {
  auto value = json_parse(text, kJsonDocumentBytes, kJsonDocumentDepth);
  EXPECT_TRUE(value) << text;
  return value.value_or(JsonValue());
}

// A build object text with `field` set to the raw JSON `value` (an empty value drops
// the member).
std::string build_text(const std::string& field = "", const std::string& value = "",
                       const std::string& id = "brenmarui") {
  // With the default empty `field` no member name matches, so the text stays well-formed. `extra`
  // is in each build to show that a member the reader does not know does no harm.
  return testing::object_text(
      {
          {"id", "\"" + id + "\""},
          {"packLua", "[5,6]"},
          {"build", "42"},
          {"minApp", "\"0.1.48\""},
          {"admin", "true"},
          {"file", R"({"size":1234,"contentType":"application/zip","sha256":")" + kHex + "\"}"},
          {"extra", "null"},
      },
      field, value);
}

std::string document(const std::vector<std::string>& builds, const std::string& environment = "\"production\"") {
  // `environment` is raw JSON, so a string needs its own quotes: "\"production\"" gives a string,
  // "1" a number.
  return R"({"builds":)" + testing::array_text(builds) + R"(,"environment":)" + environment + "}";
}

TEST(ReadOwnBuilds, ReadsKnownBuildsAndSkipsOthers) {
  // Two of the four elements have a known id and are kept in document order. The unknown id is
  // skipped before its bad `file` can matter, and so is the bare 7.
  auto builds = read_own_builds(parse(document(
      {build_text(), R"({"id":"somethingelse","file":1})", "7", build_text("admin", "\"true\"", "brenmarcreator")})));
  ASSERT_TRUE(builds);
  ASSERT_EQ(builds->size(), 2u);
  const OwnBuild& main = (*builds)[0];
  EXPECT_EQ(main.id, "brenmarui");
  EXPECT_EQ(main.pack_lua, (std::vector<std::int64_t>{5, 6}));
  EXPECT_EQ(main.environment, "production");
  EXPECT_EQ(main.build, 42u);
  EXPECT_EQ(bytes_to_hex(main.sha256), kHex);
  EXPECT_EQ(main.size, 1234u);
  EXPECT_EQ(main.min_app, (ThreePartVersion{0, 1, 48}));
  EXPECT_TRUE(main.admin);
  EXPECT_FALSE((*builds)[1].admin) << "the text true is no boolean";
  // The result points into the vector that was passed in, so it is good only as long as that
  // vector is. Keys are the lower-case ids; the folder name BrenmarUI finds nothing.
  EXPECT_EQ(find_build_by_key(*builds, "brenmarcreator"), &(*builds)[1]);
  EXPECT_EQ(find_build_by_key(*builds, "BrenmarUI"), nullptr);
}

TEST(ReadOwnBuilds, OneMalformedKnownBuildRefusesTheDocument) {
  struct Case {
    const char* label;
    std::string text;
  };
  const std::string zip_file = R"({"size":1,"contentType":"application/zip","sha256":")" + kHex + "\"}";
  // Each case has one fault. The empty text for `file` drops the member, 9007199254740992 is 2^53
  // and so one over the limit, and the creator case puts a good build first to show that it does
  // not save the document.
  const std::vector<Case> cases = {
      {"another content type",
       document({build_text("file", R"({"size":1,"contentType":"application/x-zip","sha256":")" + kHex + "\"}")})},
      {"an upper-case digest",
       document({build_text(
           "file", R"({"size":1,"contentType":"application/zip","sha256":"ABCDEF)" + kHex.substr(6) + "\"}")})},
      {"size 0",
       document({build_text("file", R"({"size":0,"contentType":"application/zip","sha256":")" + kHex + "\"}")})},
      {"size 1.5",
       document({build_text("file", R"({"size":1.5,"contentType":"application/zip","sha256":")" + kHex + "\"}")})},
      {"no file", document({build_text("file", "")})},
      {"empty packLua", document({build_text("packLua", "[]")})},
      {"packLua with a fraction", document({build_text("packLua", "[6.5]")})},
      {"build 0", document({build_text("build", "0")})},
      {"build over 2^53-1", document({build_text("build", "9007199254740992")})},
      {"minApp of two parts", document({build_text("minApp", "\"0.1\"")})},
      {"minApp a number", document({build_text("minApp", "1")})},
      {"the creator's build malformed", document({build_text(), build_text("build", "-1", "brenmarcreator")})},
      {"no environment", R"({"builds":[]})"},
      {"environment a number", document({}, "1")},
      {"builds an object", R"({"builds":{},"environment":"production"})"},
  };
  for (const Case& c : cases) {
    auto builds = read_own_builds(parse(c.text));
    ASSERT_FALSE(builds) << c.label;
    // The same error is expected for faults of the document itself, such as a missing environment,
    // as for faults within a build.
    EXPECT_EQ(builds.error(), verify_error(VerifyKind::DocumentMalformed, "a build of Brenmar UI's own AddOns"))
        << c.label;
  }
  // Negative formats pass; they are only never usable.
  auto negative = read_own_builds(parse(document({build_text("packLua", "[-3]")})));
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->at(0).pack_lua, std::vector<std::int64_t>{-3});
  EXPECT_TRUE(read_own_builds(parse(document({build_text("file", zip_file, "x")}))));
}

TEST(ThreePartVersion, ParsesExactlyThreeRunsOfDigits) {
  struct Case {
    const char* text;
    std::optional<ThreePartVersion> want;
  };
  // Each part must fit 64 bits: 18446744073709551615 is 2^64-1 and passes, one more is refused
  // rather than wrapped. Leading zeros are allowed, so 1.02.3 equals 1.2.3, but signs, spaces and
  // empty parts are not.
  const std::vector<Case> cases = {
      {"0.1.48", ThreePartVersion{0, 1, 48}},
      {"1.02.3", ThreePartVersion{1, 2, 3}},
      {"18446744073709551615.0.0", ThreePartVersion{18446744073709551615ull, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.02.x", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.", std::nullopt},
      {".1.2", std::nullopt},
      {"+1.2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_three_part_version(c.text), c.want) << c.text;
}

TEST(OwnBuildUsable, NeedsTheMinimumVersionAndPackLuaSix) {
  OwnBuild build;
  build.min_app = {0, 1, 48};
  build.pack_lua = {6};
  struct Case {
    const char* version;
    std::vector<std::int64_t> pack_lua;
    bool usable;
  };
  // Parts compare as numbers from the left: 0.1.100 is above 0.1.48 although it sorts lower as
  // text, and 0.0.99 is below it. A version that does not parse, such as 0.1, makes the build
  // unusable. The 6 may stand anywhere in packLua.
  const std::vector<Case> cases = {
      {"0.1.48", {6}, true},  {"0.1.47", {6}, false}, {"0.2.0", {6}, true},      {"1.0.0", {5, 6}, true},
      {"0.1.48", {5}, false}, {"0.1", {6}, false},    {"0.1.100", {7, 6}, true}, {"0.0.99", {6}, false},
  };
  for (const Case& c : cases) {
    build.pack_lua = c.pack_lua;
    EXPECT_EQ(own_build_usable(build, c.version), c.usable) << c.version;
  }
}

TEST(DownloadOwnBuild, AsksForTheFileByItsDigestAndCountsOnly200) {
  testing::FakeServiceCalls service;
  const std::string path = "/v1/plan/files/" + kHex;
  struct Case {
    testing::FakeServiceCalls::Answer answer;
    DownloadOutcome::Kind want;
  };
  // Status 200 alone is not enough: the last answer has it together with catalog_unreachable and
  // still counts as failed.
  const std::vector<Case> cases = {
      {{200, "zip bytes", "application/zip", {}}, DownloadOutcome::Kind::Downloaded},
      {{404, "not found", "text/plain", {}}, DownloadOutcome::Kind::Failed},
      {{409, R"({"error":"manual_only","reason":"not_available"})", "application/json", {}},
       DownloadOutcome::Kind::Failed},
      {{200, "", {}, "catalog_unreachable"}, DownloadOutcome::Kind::Failed},
  };
  for (const Case& c : cases) {
    service.answer(path, c.answer);
    std::string got;
    // Holds a reference to `got`, so it must not outlive it. Chunks are appended in the order they
    // arrive.
    struct StringSink final : ByteSink {
      std::string& out;
      explicit StringSink(std::string& o) : out(o) {}
      std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override {
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return {};
      }
    } sink(got);
    EXPECT_EQ(download_own_build(service, kHex, sink).kind, c.want) << c.answer.status;
  }
  for (const auto& call : service.calls()) {
    EXPECT_EQ(call.method, "DOWNLOAD");
    EXPECT_EQ(call.path, path);
    // 104'857'600 is 100 * 1024 * 1024 bytes, the 100 MiB limit that the install test exceeds by
    // one byte.
    EXPECT_EQ(call.cap, 104'857'600u);
  }
}

// The helpers are public because the case tables reach them through an InstallOwnBuild&, which
// protected access would not allow from a test's own derived class.
class InstallOwnBuild : public testing::AddonInstallTest {
 public:
  fs::path main() const { return addons() / "BrenmarUI"; }

  // A build whose archive holds `files`, with its real digest and size.
  OwnBuild build_of(const FileSet& files) {
    // Replaces the archive that fetch serves, so only the latest build matches it. Digest and size
    // are taken here; a later change to archive_ makes the download differ from the build.
    archive_ = zip_of(files);
    OwnBuild build;
    build.id = "brenmarui";
    build.pack_lua = {6};
    build.environment = "production";
    build.build = 57;
    build.sha256 = sha256(archive_);
    build.size = archive_.size();
    return build;
  }

  FileFetch fetch() {
    return [this](std::string_view id, ByteSink& sink) {
      // Counted before the write, so a fetch whose sink fails still counts as one.
      ++fetches_;
      asked_ = std::string(id);
      // A sink that refuses the bytes turns the fetch into a failed download, which is how an
      // injected write error reaches the installer.
      if (!sink.write(as_bytes(archive_))) return DownloadOutcome::failed();
      return DownloadOutcome::downloaded();
    };
  }

  std::expected<void, OwnBuildFailure> install(const OwnBuild& build, std::optional<std::string_view> pack = {}) {
    return install_own_build(context(), kMainAddon, build, pack, fetch());
  }

  // The id last asked of the fetch, copied because the fetch gets only a view. It is the digest in
  // hex, not the build's id.
  std::string asked_;
};

// The number of files matters: the failing-write cases count file creations, so a third file here
// would shift their call numbers. The mark stands before Interface to show where the stamp goes
// in.
const FileSet kMainFiles = {
    {"BrenmarUI/BrenmarUI.toc", "## Title: Brenmar UI\n## X-BrenmarUI-Install: 1\n## Interface: 110005\n"},
    {"BrenmarUI/core.lua", "core"}};

TEST_F(InstallOwnBuild, InstallsTheCheckedBuildWithItsStamp) {
  write_file(main() / "BrenmarUI.toc", "## X-BrenmarUI-Install: 1\n## X-Brenmar-Version: 3\n");
  write_file(main() / "old.lua", "old");
  const OwnBuild build = build_of(kMainFiles);
  ASSERT_TRUE(install(build, "pack"));
  EXPECT_EQ(asked_, bytes_to_hex(build.sha256));
  // The stamp lines follow the mark directly and leave the other lines in place. Build 57 appears
  // twice, as X-Brenmar-Version and as Version.
  EXPECT_EQ(read_file(main() / "BrenmarUI.toc"),
            "## Title: Brenmar UI\n## X-BrenmarUI-Install: 1\n## X-Brenmar-Environment: production\n"
            "## X-Brenmar-Version: 57\n## Version: 57\n## Interface: 110005\n");
  EXPECT_EQ(read_file(main() / "Pack.lua"), "pack");
  // The new folder replaces the old one rather than merging with it; old.lua is found in the
  // backup instead.
  EXPECT_FALSE(fs::exists(main() / "old.lua"));
  EXPECT_EQ(read_file(backups() / kBackupStamp / "BrenmarUI" / "old.lua"), "old");
  EXPECT_TRUE(download_folder_empty());
  EXPECT_FALSE(fs::exists(game() / ".brenmar-ui" / "staging"));
  auto stamp = read_toc_fields(game(), kMainAddon, rules_);
  ASSERT_TRUE(stamp && *stamp);
  // What was written must read back as up to date, or the same build would be seen as needing an
  // update again.
  EXPECT_FALSE(stamp_needs_update(**stamp, 57, "production"));
}

TEST_F(InstallOwnBuild, RefusesArchivesAndDownloadsThatFailTheChecks) {
  struct Case {
    const char* label;
    std::function<OwnBuild(InstallOwnBuild&)> make;
    F want;
    int fetches;
  };
  const std::vector<Case> cases = {
      {"the folder in lower case",
       [](InstallOwnBuild& t) {
         return t.build_of({{"brenmarui/brenmarui.toc", "## X-BrenmarUI-Install: 1\n"}});
       },
       F::NotVerified, 1},
      {"a second folder",
       [](InstallOwnBuild& t) {
         FileSet files = kMainFiles;
         files["Extra/Extra.toc"] = "## Title: Extra\n";
         return t.build_of(files);
       },
       F::NotVerified, 1},
      {"an archive without the mark (stamping refuses it)",
       [](InstallOwnBuild& t) {
         // The digest fits, so the archive passes verification and the refusal comes from
         // stamping, as a Folder failure.
         return t.build_of({{"BrenmarUI/BrenmarUI.toc", "## Title: Brenmar UI\n"}});
       },
       F::Folder, 1},
      {"another archive of the right size",
       [](InstallOwnBuild& t) {
         OwnBuild b = t.build_of(kMainFiles);
         // Flips one bit and keeps the length, so the size check cannot notice it and the digest
         // has to.
         t.archive_[t.archive_.size() - 1] ^= 1;
         return b;
       },
       F::NotVerified, 1},
      {"a shorter download",
       [](InstallOwnBuild& t) {
         OwnBuild b = t.build_of(kMainFiles);
         t.archive_.pop_back();
         return b;
       },
       F::NotVerified, 1},
      {"a longer download",
       [](InstallOwnBuild& t) {
         OwnBuild b = t.build_of(kMainFiles);
         t.archive_ += "x";
         return b;
       },
       F::NotVerified, 1},
      {"a size over 100 MiB",
       [](InstallOwnBuild& t) {
         OwnBuild b = t.build_of(kMainFiles);
         // One byte over 100 MiB. The stated size is refused before any fetch, hence 0 fetches,
         // though the real archive is small.
         b.size = 104'857'601;
         return b;
       },
       F::NotVerified, 0},
      {"a failed download",
       [](InstallOwnBuild& t) {
         OwnBuild b = t.build_of(kMainFiles);
         // The first write is the download's own. The loop resets ops_ before it calls make, so
         // this failure is still armed when install runs.
         t.ops_.fail_call(FileOp::Write, 1, EIO);
         return b;
       },
       F::DownloadFailed, 1},
  };
  for (const Case& c : cases) {
    fresh_game();
    ops_.reset();
    fetches_ = 0;
    write_file(main() / "BrenmarUI.toc", "## X-BrenmarUI-Install: 1\n");
    const auto before = testing::picture_tree(addons());
    const OwnBuild build = c.make(*this);
    auto r = install(build);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().kind, c.want) << c.label;
    // The folder error is compared only for the Folder kind; the other kinds are told apart by
    // `kind` alone.
    if (c.want == F::Folder) {
      EXPECT_EQ(r.error().folder.kind, FolderError::Kind::NotOurs) << c.label;
    }
    EXPECT_EQ(fetches_, c.fetches) << c.label;
    EXPECT_EQ(testing::picture_tree(addons()), before) << c.label;
    EXPECT_TRUE(download_folder_empty()) << c.label;
    EXPECT_FALSE(fs::exists(game() / ".brenmar-ui" / "staging")) << c.label;
  }
}

TEST_F(InstallOwnBuild, AFailedWriteLeavesTheInstalledAddOnAsItWas) {
  using W = WriteFailureKind;
  struct Case {
    const char* label;
    FileOp op;
    int first;
    int last;
    int errno_value;
    W kind;
  };
  // `first` and `last` are call numbers, both included. In the rename case call 1 goes through, 2
  // to 10 fail and later ones work again, and the old add-on must be in place at the end.
  const std::vector<Case> cases = {
      {"the extraction runs out of space", FileOp::Write, 2, INT_MAX, ENOSPC, W::DiskFull},  // 1 is the download
      // Files made: the archive, the two extracted files, the stamped TOC, Pack.lua.
      {"the stamped TOC cannot be made", FileOp::CreateFile, 4, 4, EACCES, W::Denied},
      {"Pack.lua cannot be made", FileOp::CreateFile, 5, 5, EROFS, W::ReadOnly},
      {"every try to move the new folder in fails", FileOp::Rename, 2, 10, EBUSY, W::InUse},
  };
  for (const Case& c : cases) {
    fresh_game();
    write_file(main() / "BrenmarUI.toc", "## X-BrenmarUI-Install: 1\n## X-Brenmar-Version: 3\n");
    const auto before = testing::picture_tree(addons());
    const OwnBuild build = build_of(kMainFiles);
    // Reset after the setup and just before arming, so that the call numbers in the table count
    // from the start of install.
    ops_.reset();
    ops_.fail_calls(c.op, c.first, c.last, c.errno_value);
    auto r = install(build, "pack");
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error(), (OwnBuildFailure{F::Folder, FolderError::write_failed({c.kind, c.errno_value})})) << c.label;
    EXPECT_EQ(testing::picture_tree(addons()), before) << c.label;
    EXPECT_TRUE(download_folder_empty()) << c.label;
    EXPECT_FALSE(fs::exists(game() / ".brenmar-ui" / "staging")) << c.label;
  }
}

TEST_F(InstallOwnBuild, KeepsTheArchiveWhenThereIsNoStagingFolder) {
  ops_.fail_named(FileOp::MakeFolder, "staging", EACCES);
  const OwnBuild build = build_of(kMainFiles);
  auto r = install(build);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (OwnBuildFailure{F::Folder, FolderError::write_failed({WriteFailureKind::Denied, EACCES})}));
  EXPECT_FALSE(fs::exists(main()));
  // Here the verified archive stays in the download folder, named by its digest, unlike in the
  // failures above, which leave that folder empty.
  EXPECT_EQ(read_file(downloads() / (bytes_to_hex(build.sha256) + ".zip")), archive_);
  ops_.reset();
  ASSERT_TRUE(install(build));
  // The kept archive does not spare a download: the second install fetches again, and its success
  // clears the folder.
  EXPECT_EQ(fetches_, 2);
  EXPECT_TRUE(download_folder_empty());
  EXPECT_EQ(read_toc_fields(game(), kMainAddon, rules_)->value().number, 57u);
}

TEST_F(InstallOwnBuild, StopsBeforeDownloadingOverAFolderNotOurs) {
  const std::vector<std::function<void(InstallOwnBuild&)>> plants = {
      [](InstallOwnBuild& t) { write_file(t.main() / "BrenmarUI.toc", "## Title: someone else's\n"); },
      [](InstallOwnBuild& t) {
        // The link's target carries the mark, yet the add-on folder is refused as NotOurs because
        // it is a link.
        write_file(t.dir_ / "elsewhere" / "BrenmarUI.toc", "## X-BrenmarUI-Install: 1\n");
        fs::create_directories(t.addons());
        fs::create_directory_symlink(t.dir_ / "elsewhere", t.main());
      },
  };
  for (const auto& plant : plants) {
    fresh_game();
    fetches_ = 0;
    plant(*this);
    auto r = install(build_of(kMainFiles));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (OwnBuildFailure{F::Folder, FolderError::of(FolderError::Kind::NotOurs)}));
    EXPECT_EQ(fetches_, 0);
  }
  // AddOns itself a link: Link, still before the download.
  fresh_game();
  // Makes the parent only, since the link must take the place of AddOns itself.
  fs::create_directories(game() / "Interface");
  fs::create_directory_symlink(dir_ / "elsewhere", addons());
  auto linked = install(build_of(kMainFiles));
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().folder.kind, FolderError::Kind::Link);
  EXPECT_EQ(fetches_, 0);
}

}  // namespace
}  // namespace brenmar
