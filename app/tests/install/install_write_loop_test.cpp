#include "install/install_write_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "addons/folder_moves.h"
#include "addons/install_intent.h"

#include "install/install_fixture.h"
#include "install/work_ahead.h"
#include "views/install_view.h"

namespace brenmar {
namespace {

using testing::addon_files;
using testing::ServedFile;
using Kind = AddonWriteResult::Kind;

class WriteLoop : public testing::InstallTest {
 protected:
  // Whether something was written.
  std::expected<bool, CommandError> run(std::optional<std::string_view> key = std::nullopt, bool force = false) {
    const auto result = install_addons(core(), retail_flavor(), held_game(), pack_, key, force);
    if (!result.has_value()) return std::unexpected(result.error());
    return result->changed;
  }
  std::optional<Kind> failure_of(std::uint64_t project, std::uint64_t file) {
    auto failures = core().install_failures.copy();
    auto it = failures.find({project, file});
    return it == failures.end() ? std::nullopt : std::optional<Kind>(it->second.kind);
  }
  // Rows Row0, Row1, ... of projects 11, 12, ..., each offering file <project>1.
  void offer_rows(std::size_t rows) {
    for (std::size_t i = 0; i < rows; ++i) {
      const std::uint64_t project = 11 + i;
      pack_.groups.push_back(group("Row" + std::to_string(i), project));
      offer(project, project * 10 + 1, addon_files("Row" + std::to_string(i), "r"));
    }
  }
  // Every row of offer_rows is in AddOns, and no install failed.
  void expect_rows_written(std::size_t rows) {
    for (std::size_t i = 0; i < rows; ++i) {
      const std::string key = "Row" + std::to_string(i);
      EXPECT_TRUE(std::filesystem::exists(addons() / key / (key + ".toc"))) << key;
    }
    EXPECT_TRUE(core().install_failures.copy().empty());
  }
  // Whether `op` on `path` is the start of an extraction: its folder made in staging.
  bool extraction_starts(FileOp op, const std::filesystem::path& path) const {
    return op == FileOp::MakeFolder && path.parent_path() == game() / ".brenmar-ui" / "staging";
  }
  Pack pack_;
};

TEST_F(WriteLoop, OneFailureDoesNotStopTheOthers) {
  pack_.groups = {group("Alpha", 11), group("Beta", 22)};
  offer(11, 101, addon_files("Alpha", "a"));
  offer(22, 201, addon_files("Beta", "b"));
  serve(11, 101, ServedFile{500, "{}"});
  const auto changed = run();
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed);
  EXPECT_EQ(failure_of(11, 101), Kind::DownloadFailed);
  EXPECT_FALSE(failure_of(22, 201).has_value());
  EXPECT_TRUE(std::filesystem::exists(addons() / "Beta" / "Beta.toc"));
  EXPECT_FALSE(std::filesystem::exists(addons() / "Alpha"));
  EXPECT_FALSE(core().progress_slot.copy().has_value());
}

// The record is read once for the whole run, the lock held, however many add-ons are
// written; every add-on ends up in it.
TEST_F(WriteLoop, TheRecordIsReadOnceForTheRun) {
  pack_.groups = {group("Alpha", 11), group("Beta", 22), group("Gamma", 33), group("Delta", 44)};
  offer(11, 101, addon_files("Alpha", "a"));
  ASSERT_TRUE(run().has_value());
  offer(11, 102, addon_files("Alpha", "a2"));
  offer(22, 201, addon_files("Beta", "b"));
  offer(33, 301, addon_files("Gamma", "c"));
  offer(44, 401, addon_files("Delta", "d"));
  int reads = 0;
  ops().before_each([&](FileOp op, const std::filesystem::path& path) {
    if (op == FileOp::ReadFile && path.filename() == "installed.json") ++reads;
  });
  ASSERT_TRUE(run().has_value());
  ops().before_each({});
  EXPECT_EQ(reads, 1);
  const InstalledRecord record = read_installed_record(game());
  ASSERT_EQ(record.size(), 4u);
  for (const auto& [project, file] :
       std::vector<std::pair<std::uint64_t, std::uint64_t>>{{11, 102}, {22, 201}, {33, 301}, {44, 401}}) {
    const InstalledAddon* entry = find_installed_entry(record, project);
    EXPECT_TRUE(entry != nullptr && entry->file == file) << project;
  }
}

// Each fault shows on its own row and leaves AddOns whole.
struct FaultCase {
  std::string name;
  ServedFile answer;  // in place of the archive; empty body: the archive itself
  bool truncate;      // serve the archive cut short
  Kind recorded;
};

class WriteLoopFaults : public WriteLoop, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WriteLoopFaults, RecordTheFailureOfTheRow) {
  const FaultCase& c = GetParam();
  pack_.groups = {group("Alpha", 11)};
  const InstallableFile release = offer(11, 101, addon_files("Alpha", "a"));
  if (c.truncate) {
    serve(11, 101, ServedFile{200, testing::zip_of(addon_files("Alpha", "a")).substr(0, release.size / 2)});
  } else {
    serve(11, 101, c.answer);
  }
  const auto changed = run();
  ASSERT_TRUE(changed.has_value());
  EXPECT_FALSE(*changed);
  EXPECT_EQ(failure_of(11, 101), c.recorded);
  EXPECT_FALSE(std::filesystem::exists(addons() / "Alpha"));
  EXPECT_FALSE(core().progress_slot.copy().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriteLoopFaults,
    ::testing::Values(FaultCase{"download_fails", {500, "{}"}, false, Kind::DownloadFailed},
                      FaultCase{"truncated", {}, true, Kind::NotVerified},
                      FaultCase{"not_the_release", {200, "PK not a zip at all"}, false, Kind::NotVerified},
                      FaultCase{"paused", {503, R"({"error":"curseforge_paused"})"}, false, Kind::ManualOnly}),
    [](const auto& tp) { return tp.param.name; });

TEST_F(WriteLoop, FullDiskIsAWriteFailureOfItsRow) {
  pack_.groups = {group("Alpha", 11), group("Beta", 22)};
  offer(11, 101, addon_files("Alpha", "a"));
  offer(22, 201, addon_files("Beta", "b"));
  ops().fail_calls(FileOp::Rename, 1, kRenameAttempts, ENOSPC);
  const auto changed = run();
  ASSERT_TRUE(changed.has_value());
  const auto failures = core().install_failures.copy();
  ASSERT_TRUE(failures.contains({11, 101}));
  EXPECT_EQ(failures.at({11, 101}).kind, Kind::CouldNotWrite);
  EXPECT_EQ(failures.at({11, 101}).failure.cause, WriteFailureKind::DiskFull);
  EXPECT_TRUE(std::filesystem::exists(addons() / "Beta" / "Beta.toc")) << "the next add-on is still written";
}

TEST_F(WriteLoop, LaterSuccessRemovesTheRecord) {
  pack_.groups = {group("Alpha", 11)};
  offer(11, 101, addon_files("Alpha", "a"));
  serve(11, 101, ServedFile{503, R"({"error":"curseforge_paused"})"});
  ASSERT_TRUE(run().has_value());
  ASSERT_EQ(failure_of(11, 101), Kind::ManualOnly);
  offer(11, 101, addon_files("Alpha", "a"));  // the pause is over
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(downloads(), 1) << "a refused row stays out of the plan until the refresh drops the pause";
  const auto changed = run(std::nullopt, true);  // a forced run writes it
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed);
  EXPECT_FALSE(failure_of(11, 101).has_value());
}

TEST_F(WriteLoop, NewerFileAfterAFailureIsPlannedAgain) {
  pack_.groups = {group("Alpha", 11)};
  offer(11, 101, addon_files("Alpha", "a"));
  serve(11, 101, ServedFile{500, "{}"});
  ASSERT_TRUE(run().has_value());
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(downloads(), 1) << "a failed file is not fetched again by itself";
  offer(11, 102, addon_files("Alpha", "a2"));
  const auto changed = run();
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed);
  EXPECT_FALSE(failure_of(11, 102).has_value());
}

TEST_F(WriteLoop, AddonWithoutANewestFileIsCountedButNotFetched) {
  pack_.groups = {group("Alpha", 11), group("Beta", 22)};
  offer(22, 201, addon_files("Beta", "b"));
  // What the writer shows at Beta's turn, however early its download ran.
  std::vector<InstallProgressState> seen;
  ops().before_each([&](FileOp op, const std::filesystem::path& path) {
    if (op == FileOp::Rename && path.filename() == "Beta") {
      seen.push_back(core().progress_slot.copy().value_or(InstallProgressState{}));
    }
  });
  const auto changed = run();
  ops().before_each({});
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(downloads(), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].key, "Beta");
  EXPECT_EQ(seen[0].done, 1u);
  EXPECT_EQ(seen[0].total, 2u);
  EXPECT_TRUE(core().install_failures.copy().empty());
}

TEST_F(WriteLoop, ProgressCountsTheBytesOfTheDownload) {
  pack_.groups = {group("Alpha", 11)};
  const InstallableFile release = offer(11, 101, addon_files("Alpha", std::string(5000, 'x')));
  // The slot as the writer has it at the row's turn, however early the download ran.
  std::optional<InstallProgressState> after;
  ops().before_each([&](FileOp op, const std::filesystem::path&) {
    if (op == FileOp::Rename && !after) after = core().progress_slot.copy();
  });
  ASSERT_TRUE(run().has_value());
  ops().before_each({});
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->key, "Alpha");
  EXPECT_EQ(after->bytes_total, release.size);
  EXPECT_FALSE(after->updating);
  EXPECT_EQ(after->bytes_done, release.size);
  EXPECT_EQ(progress_percent(after->bytes_done, after->bytes_total), 100);
  EXPECT_FALSE(core().progress_slot.copy().has_value());
}

// A download under the pipeline's 64 KiB slots still moves its row's percent piece by
// piece: once the row is shown, each piece counts as it arrives, not once the writer has
// been handed it; what arrived before is counted when the row is shown.
TEST_F(WriteLoop, ProgressCountsEachPieceAsItArrives) {
  pack_.groups = {group("Alpha", 11)};
  std::string code;
  for (std::uint32_t i = 0; code.size() < 6000; ++i) code += std::to_string(i * 2654435761u) + "\n";
  const InstallableFile release = offer(11, 101, addon_files("Alpha", code));
  ASSERT_GT(release.size, 3000u);
  h_.transport->piece_bytes = 1000;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;  // bytes given, bytes counted while shown
  h_.transport->after_piece = [&](std::size_t given) {
    if (const auto shown = core().progress_slot.copy(); shown.has_value() && shown->key == "Alpha") {
      seen.emplace_back(given, shown->bytes_done);
    }
  };
  std::optional<InstallProgressState> at_turn;
  ops().before_each([&](FileOp op, const std::filesystem::path&) {
    if (op == FileOp::Rename && !at_turn) at_turn = core().progress_slot.copy();
  });
  ASSERT_TRUE(run().has_value());
  ops().before_each({});
  for (const auto& [given, counted] : seen) EXPECT_EQ(counted, given);
  ASSERT_TRUE(at_turn.has_value());
  EXPECT_EQ(at_turn->bytes_done, release.size);
  EXPECT_TRUE(std::filesystem::exists(addons() / "Alpha" / "Alpha.toc"));
}

// Holds the move of one add-on into AddOns until the downloads of others were answered,
// so that a test sees them made ahead of that write (a bounded wait: the loop that
// does not work ahead fails the test instead of hanging).
class HeldMove {
 public:
  explicit HeldMove(std::size_t downloads) : wanted_(downloads) {}
  void answered() {
    std::lock_guard lock(mutex_);
    ++answered_;
    cv_.notify_all();
  }
  // Whether every download was answered in time.
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return answered_ >= wanted_; });
  }

 private:
  std::size_t wanted_;
  std::size_t answered_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
};

// The downloads of the add-ons after the one being written run ahead of its write; a
// failure of one made ahead lands on its own row only, the others are written (with
// it, when they were staged by its turn), and the progress shows a row being written
// with its own download's bytes.
TEST_F(WriteLoop, AFailureMadeAheadLandsOnItsOwnRow) {
  pack_.groups = {group("Alpha", 11), group("Beta", 22), group("Gamma", 33)};
  const InstallableFile alpha = offer(11, 101, addon_files("Alpha", "a"));
  const InstallableFile beta = offer(22, 201, addon_files("Beta", "b"));
  offer(33, 301, addon_files("Gamma", "c"));
  serve(33, 301, ServedFile{500, "{}"});
  HeldMove held(2);
  during_download = [&](const std::string& path) {
    if (!path.ends_with("/11/101")) held.answered();
  };
  bool ahead = false;
  std::optional<InstallProgressState> shown;
  ops().before_each([&](FileOp op, const std::filesystem::path& path) {
    if (op == FileOp::Rename && path.filename() == "Alpha" && !shown) {
      shown = core().progress_slot.copy();
      ahead = held.wait();
    }
  });
  const auto changed = run();
  ops().before_each({});
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(ahead) << "Beta and Gamma were not downloaded while Alpha was written";
  ASSERT_TRUE(shown.has_value());
  if (shown->key == "Beta") {
    EXPECT_EQ(shown->done, 1u);
    EXPECT_EQ(shown->bytes_done, beta.size);
  } else {
    EXPECT_EQ(shown->key, "Alpha");
    EXPECT_EQ(shown->done, 0u);
    EXPECT_EQ(shown->bytes_done, alpha.size);
  }
  EXPECT_FALSE(failure_of(11, 101).has_value());
  EXPECT_FALSE(failure_of(22, 201).has_value());
  EXPECT_EQ(failure_of(33, 301), Kind::DownloadFailed);
  EXPECT_TRUE(std::filesystem::exists(addons() / "Alpha" / "Alpha.toc"));
  EXPECT_TRUE(std::filesystem::exists(addons() / "Beta" / "Beta.toc"));
  EXPECT_FALSE(std::filesystem::exists(addons() / "Gamma"));
}

// Two programs on one game folder where no lock is to be had anywhere (flock refused,
// no shared lock folder to trust): the second one takes the game folder, settling what
// stopped runs left, while the first has extracted its add-on and not yet moved it in.
// The first's staged tree stays whole and its install ends as it would alone.
TEST_F(WriteLoop, AnotherRunWithoutALockNeverClearsTheStagingOfThisOne) {
  ops().fail_named(FileOp::LockFile, std::string(kGameFolderLockName), ENOLCK);
  const std::filesystem::path private_folder = app_data() / "private";
  std::filesystem::create_directories(private_folder);
  std::filesystem::permissions(private_folder, std::filesystem::perms::owner_all);
  ops().shared_lock_folders_at({private_folder});
  pack_.groups = {group("Alpha", 11)};
  offer(11, 101, addon_files("Alpha", "a"));
  const std::filesystem::path work = game() / ".brenmar-ui";
  bool extracted = false;
  bool second_ran = false;
  bool in_second = false;
  bool second_unlocked = false;
  ops().before_each([&](FileOp op, const std::filesystem::path& path) {
    if (in_second || second_ran) return;
    if (op == FileOp::CreateFile && path.native().starts_with((work / "staging").native())) extracted = true;
    // The first write in the work folder after the extraction: the install goes on to
    // its moves next.
    if (!extracted || path.parent_path() != work) return;
    in_second = true;
    auto second = take_game_folder(core(), game());
    second_unlocked = second.has_value() && !second->game.locked();
    in_second = false;
    second_ran = true;
  });
  const auto changed = run();
  ops().before_each({});
  ASSERT_TRUE(second_ran);
  EXPECT_TRUE(second_unlocked);
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed);
  EXPECT_FALSE(failure_of(11, 101).has_value());
  EXPECT_EQ(testing::read_file(addons() / "Alpha" / "code.lua"), "a");
  std::error_code ec;
  EXPECT_TRUE(!std::filesystem::exists(work / "staging") || std::filesystem::is_empty(work / "staging", ec));
}

// A run that stops while the add-ons after the one being written are staged ahead
// leaves nothing in staging or in the download folder, and AddOns without them.
TEST_F(WriteLoop, AStopDuringTheWorkAheadLeavesNothingStaged) {
  pack_.groups = {group("Alpha", 11), group("Beta", 22), group("Gamma", 33)};
  offer(11, 101, addon_files("Alpha", "a"));
  offer(22, 201, addon_files("Beta", "b"));
  offer(33, 301, addon_files("Gamma", "c"));
  HeldMove held(2);
  during_download = [&](const std::string& path) {
    if (!path.ends_with("/11/101")) held.answered();
  };
  bool ahead = false;
  ops().before_each([&](FileOp op, const std::filesystem::path& path) {
    if (op == FileOp::Rename && path.filename() == "Alpha") {
      ahead = held.wait();
      throw std::runtime_error("stopped");
    }
  });
  EXPECT_THROW((void)run(), std::runtime_error);
  ops().before_each({});
  EXPECT_TRUE(ahead) << "Beta and Gamma were not downloaded while Alpha was written";
  // Only the staged copies of the installs whose intent was written stay (Alpha's, and
  // those staged by Alpha's turn and written with it): they may be finished forward from.
  const std::filesystem::path staging = game() / ".brenmar-ui" / "staging";
  if (std::filesystem::exists(staging)) {
    for (const auto& entry : std::filesystem::directory_iterator(staging)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(install_intent_pending(game(), std::stoull(name))) << name;
    }
  }
  const std::filesystem::path download_folder = *core().app_data_folder / "staging";
  EXPECT_TRUE(!std::filesystem::exists(download_folder) || std::filesystem::is_empty(download_folder));
  for (const char* name : {"Alpha", "Beta", "Gamma"}) EXPECT_FALSE(std::filesystem::exists(addons() / name)) << name;
  EXPECT_FALSE(core().progress_slot.copy().has_value());
}

// Text that does not deflate, so that an archive takes on disk what its files take.
std::string incompressible(std::size_t bytes, std::uint32_t seed) {
  std::string text;
  text.reserve(bytes);
  std::uint32_t x = seed * 2654435761u + 1;
  while (text.size() < bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    text += static_cast<char>('!' + x % 90);
  }
  return text;
}

// A disk with room for the pack written one add-on after the other: the work ahead
// never costs a row that one after the other would have written, whether the disk
// tells its free space (the work ahead keeps within it) or not (what failed for want
// of room ahead is staged again alone).
class WriteLoopNearlyFullDisk : public WriteLoop, public ::testing::WithParamInterface<bool> {};

TEST_P(WriteLoopNearlyFullDisk, WritesWhatOneAfterTheOtherWould) {
  disk().tell_free_space(GetParam());
  constexpr std::size_t kCode = 1024 * 1024;
  constexpr std::size_t kRows = 6;
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::string key = "Addon" + std::to_string(i);
    const std::uint64_t project = 11 + i;
    pack_.groups.push_back(group(key, project));
    offer(project, project * 10 + 1, addon_files(key, incompressible(kCode, static_cast<std::uint32_t>(i))));
  }
  // The pack in AddOns, one more add-on beside its archive, and the record.
  disk().set_capacity(disk().used() + (kRows + 1) * kCode + 32 * 1024);
  const auto changed = run();
  disk().set_capacity(std::nullopt);
  disk().tell_free_space(true);
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed);
  for (const auto& [key, failure] : core().install_failures.copy()) {
    ADD_FAILURE() << "project " << key.first << ": " << addon_write_result_name(failure.kind) << " "
                  << write_failure_word(failure.failure.cause);
  }
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::string key = "Addon" + std::to_string(i);
    EXPECT_TRUE(std::filesystem::exists(addons() / key / "code.lua")) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WriteLoopNearlyFullDisk, ::testing::Values(true, false),
                         [](const auto& tp) { return tp.param ? "free_space_told" : "free_space_unknown"; });

// A game folder that refuses every write answers that for each row without
// downloading one.
TEST_F(WriteLoop, RowsRefusedBeforeTheirDownloadDownloadNothing) {
  pack_.groups = {group("Alpha", 11), group("Beta", 22), group("Gamma", 33)};
  offer(11, 101, addon_files("Alpha", "a"));
  offer(22, 201, addon_files("Beta", "b"));
  offer(33, 301, addon_files("Gamma", "c"));
  std::filesystem::remove_all(addons());
  ops().fail_named(FileOp::MakeFolder, "AddOns", EACCES);
  const auto changed = run();
  ASSERT_TRUE(changed.has_value());
  EXPECT_FALSE(*changed);
  EXPECT_EQ(downloads(), 0);
  const auto failures = core().install_failures.copy();
  for (const auto& key : {std::pair<std::uint64_t, std::uint64_t>{11, 101}, {22, 201}, {33, 301}}) {
    ASSERT_TRUE(failures.contains(key)) << key.first;
    EXPECT_EQ(failures.at(key).kind, Kind::CouldNotWrite) << key.first;
  }
}

// Downloads that enter and wait until they are let go (a bounded wait: a loop that
// never lets them go fails the test instead of hanging).
class HeldDownloads {
 public:
  void enter() {
    std::unique_lock lock(mutex_);
    ++entered_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return let_go_; });
  }
  bool entered(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return entered_ >= n; });
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    let_go_ = true;
    cv_.notify_all();
  }

 private:
  std::size_t entered_ = 0;
  bool let_go_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
};

// A run that stops while every worker ahead is busy starts no download after the stop:
// the row waiting for a worker stays untouched.
TEST_F(WriteLoop, NoWorkStartsAfterAStop) {
  offer_rows(kAheadAtOnce + 2);
  HeldDownloads held;
  std::atomic<bool> stopped = false;
  std::atomic<int> after_stop = 0;
  during_download = [&](const std::string& path) {
    if (path == file_path(11, 111)) return;
    if (stopped) {
      ++after_stop;
      return;
    }
    held.enter();
  };
  bool ahead = false;
  ops().before_each([&](FileOp op, const std::filesystem::path& path) {
    if (op == FileOp::Rename && path.filename() == "Row0" && !stopped) {
      ahead = held.entered(kAheadAtOnce);
      stopped = true;
      throw std::runtime_error("stopped");
    }
    // The held downloads go on once the stopping loop clears what the first row left.
    if (op == FileOp::RemoveFile && stopped && path.filename() == "11-111.zip") held.let_go();
  });
  EXPECT_THROW((void)run(), std::runtime_error);
  held.let_go();
  ops().before_each({});
  EXPECT_TRUE(ahead) << "the rows after the first were not downloaded while it was written";
  EXPECT_EQ(after_stop, 0);
  const std::filesystem::path download_folder = *core().app_data_folder / "staging";
  EXPECT_TRUE(!std::filesystem::exists(download_folder) || std::filesystem::is_empty(download_folder));
}

// The downloads do not wait for the extractions: once the first rows' downloads ended,
// the next row's download begins while every one of their extractions is held.
TEST_F(WriteLoop, ADownloadDoesNotWaitForTheExtractionsBeforeIt) {
  const std::size_t rows = kAheadAtOnce + 1;
  offer_rows(rows);
  const std::uint64_t last = 11 + kAheadAtOnce;
  HeldMove begun(1);
  during_download = [&](const std::string& path) {
    if (path == file_path(last, last * 10 + 1)) begun.answered();
  };
  std::atomic<bool> in_time = true;
  ops().before_each([&](FileOp op, const std::filesystem::path& path) {
    if (extraction_starts(op, path) && !begun.wait()) in_time = false;
  });
  const auto changed = run();
  ops().before_each({});
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(in_time) << "the last row's download waited for an extraction";
  expect_rows_written(rows);
}

// The row being written is not extracted behind the rows after it: its download ends
// once later rows fill every extraction, and they go on only once it is extracted.
TEST_F(WriteLoop, TheWrittenRowIsNotExtractedBehindLaterRows) {
  const std::size_t rows = kAheadAtOnce + 1;
  offer_rows(rows);
  HeldMove later(kAheadAtOnce);
  HeldMove first(1);
  std::atomic<bool> in_time = true;
  during_download = [&](const std::string& path) {
    if (path == file_path(11, 111) && !later.wait()) in_time = false;
  };
  ops().before_each([&](FileOp op, const std::filesystem::path& path) {
    if (!extraction_starts(op, path)) return;
    if (path.filename() == "11") {
      first.answered();
    } else {
      later.answered();
      if (!first.wait()) in_time = false;
    }
  });
  const auto changed = run();
  ops().before_each({});
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(in_time) << "the first row or the later ones waited for the others";
  expect_rows_written(rows);
}

// A download folder that cannot take the archive is a write failure of the row, told
// by its kind, not a failed download.
struct DownloadFolderCase {
  std::string name;
  FileOp op;
  bool every_call;
  int errno_value;
  WriteFailureKind cause;
};

class WriteLoopDownloadFolder : public WriteLoop, public ::testing::WithParamInterface<DownloadFolderCase> {};

TEST_P(WriteLoopDownloadFolder, IsAWriteFailureOfTheRow) {
  const DownloadFolderCase& c = GetParam();
  pack_.groups = {group("Alpha", 11)};
  offer(11, 101, addon_files("Alpha", "a"));
  if (c.op == FileOp::CreateFile) {
    ops().fail_named(c.op, "11-101.zip", c.errno_value);
  } else if (c.every_call) {
    ops().fail_from(c.op, 1, c.errno_value);
  } else {
    ops().fail_call(c.op, 1, c.errno_value);
  }
  const auto changed = run();
  ASSERT_TRUE(changed.has_value());
  EXPECT_FALSE(*changed);
  const auto failures = core().install_failures.copy();
  ASSERT_TRUE(failures.contains({11, 101}));
  const AddonWriteResult& failure = failures.at({11, 101});
  EXPECT_EQ(addon_write_result_name(failure.kind), "CouldNotWrite");
  EXPECT_EQ(failure.failure.cause, c.cause);
  EXPECT_TRUE(failure.failure.kept);
  EXPECT_FALSE(std::filesystem::exists(addons() / "Alpha"));
  const std::filesystem::path download_folder = *core().app_data_folder / "staging";
  EXPECT_TRUE(!std::filesystem::exists(download_folder) || std::filesystem::is_empty(download_folder));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriteLoopDownloadFolder,
    ::testing::Values(DownloadFolderCase{"full_at_the_create", FileOp::CreateFile, true, ENOSPC,
                                         WriteFailureKind::DiskFull},
                      DownloadFolderCase{"full_at_a_write", FileOp::Write, true, ENOSPC, WriteFailureKind::DiskFull},
                      DownloadFolderCase{"over_quota", FileOp::Write, true, EDQUOT, WriteFailureKind::DiskFull},
                      DownloadFolderCase{"denied", FileOp::CreateFile, true, EACCES, WriteFailureKind::Denied},
                      DownloadFolderCase{"close_fails", FileOp::CloseFile, false, EIO, WriteFailureKind::Unknown}),
    [](const auto& tp) { return tp.param.name; });

// An update stopped while its folders moved, and the player deleted the backups: its
// staged copy is what it is finished from. A finish that fails once (a refused rename)
// keeps that copy, and the next run finishes the update.
TEST_F(WriteLoop, AStuckInstallKeepsItsStagedCopyUntilItIsFinished) {
  pack_.groups = {group("Alpha", 11, {"Alpha", "Alpha_Extra"})};
  offer(11, 101, testing::merged(addon_files("Alpha", "a = 1"), addon_files("Alpha_Extra", "e = 1")));
  ASSERT_TRUE(run().has_value());
  offer(11, 102, testing::merged(addon_files("Alpha", "a = 2"), addon_files("Alpha_Extra", "e = 2")));
  ops().before_each([](FileOp op, const std::filesystem::path& path) {
    if (op == FileOp::Rename && path.filename() == "Alpha_Extra" && path.parent_path().filename() == "11") {
      throw std::runtime_error("stopped");
    }
  });
  EXPECT_THROW((void)run(), std::runtime_error);
  ops().before_each({});
  ASSERT_FALSE(std::filesystem::exists(addons() / "Alpha_Extra")) << "stopped half-way";
  std::filesystem::remove_all(game() / ".brenmar-ui" / "backups");

  ops().reset();
  ops().fail_calls(FileOp::Rename, 1, kRenameAttempts, EACCES);
  ASSERT_TRUE(run().has_value());
  ops().reset();
  EXPECT_FALSE(std::filesystem::exists(addons() / "Alpha_Extra")) << "the refused finish";

  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(testing::read_file(addons() / "Alpha" / "code.lua"), "a = 2");
  EXPECT_EQ(testing::read_file(addons() / "Alpha_Extra" / "code.lua"), "e = 2");
  EXPECT_FALSE(failure_of(11, 102).has_value());
  const std::filesystem::path staging = game() / ".brenmar-ui" / "staging";
  EXPECT_TRUE(!std::filesystem::exists(staging) || std::filesystem::is_empty(staging));
}

TEST_F(WriteLoop, ThrownFailureStillEmptiesTheProgress) {
  pack_.groups = {group("Alpha", 11)};
  offer(11, 101, addon_files("Alpha", "a"));
  during_download = [](const std::string&) { throw std::runtime_error("the transport broke"); };
  EXPECT_THROW((void)run(), std::runtime_error);
  EXPECT_FALSE(core().progress_slot.copy().has_value());
}

TEST_F(WriteLoop, UpToDatePackWritesNothing) {
  pack_.groups = {group("Alpha", 11)};
  offer(11, 101, addon_files("Alpha", "a"));
  ASSERT_TRUE(run().has_value());
  const auto changed = run();
  ASSERT_TRUE(changed.has_value());
  EXPECT_FALSE(*changed);
  EXPECT_EQ(downloads(), 1);
}

TEST_F(WriteLoop, UnknownDownloadFolderFailsOnlyWithSomethingToWrite) {
  testing::CoreHarness bare = testing::make_test_core();
  testing::confirm(bare.core->session);
  Pack empty;
  GameFolderHandle held = testing::held_game(game(), core().session.file_name_rules());
  const auto nothing = install_addons(*bare.core, retail_flavor(), held, empty, std::nullopt, false);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(nothing->changed);
  pack_.groups = {group("Alpha", 11)};
  const auto failed = install_addons(*bare.core, retail_flavor(), held, pack_, std::nullopt, false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code(), "app_folder_failed");
}

TEST_F(WriteLoop, OnlyKeyWritesThatAddonAlone) {
  pack_.groups = {group("Alpha", 11), group("Beta", 22)};
  offer(11, 101, addon_files("Alpha", "a"));
  offer(22, 201, addon_files("Beta", "b"));
  ASSERT_TRUE(run("Beta").has_value());
  EXPECT_TRUE(std::filesystem::exists(addons() / "Beta"));
  EXPECT_FALSE(std::filesystem::exists(addons() / "Alpha"));
}

// Who updates an add-on decides whether the program writes it.
struct UpdaterCase {
  std::string name;
  std::vector<ManagerKind> detected;
  std::optional<ManagerKind> general;
  std::optional<Updater> override_of_alpha;
  bool on_disk;      // Alpha's folder is there
  bool has_project;  // Alpha has a CurseForge project
  bool program_updates;
};

class Updaters : public ::testing::TestWithParam<UpdaterCase> {};

TEST_P(Updaters, EffectiveUpdater) {
  const UpdaterCase& c = GetParam();
  testing::TempDir dir;
  const std::filesystem::path game = dir.path();
  std::filesystem::create_directories(game / "Interface" / "AddOns");
  if (c.on_disk) testing::write_file(game / "Interface" / "AddOns" / "Alpha" / "Alpha.toc", "## Title: A\n");
  AddonUpdaterSettings settings;
  for (ManagerKind kind : c.detected) settings.managers.push_back(DetectedManager{kind, "C:\\x.exe", "/x.exe"});
  settings.general = Updater{c.general};
  if (c.override_of_alpha) settings.overrides.push_back(AddonOverride{"Alpha", *c.override_of_alpha});
  PackAddonGroup entry{c.has_project ? std::optional<std::uint64_t>(11) : std::nullopt, "Alpha", {"Alpha"}, {}, false};
  AddonFolderFacts facts = AddonFolderFacts::of_game_folder(game);
  EXPECT_EQ(effective_updater(settings, facts, entry).is_program(), c.program_updates);
}

using MK = ManagerKind;
INSTANTIATE_TEST_SUITE_P(
    Table, Updaters,
    ::testing::Values(
        UpdaterCase{"program_by_default", {MK::CurseForge}, std::nullopt, std::nullopt, true, true, true},
        UpdaterCase{"general_manager_able", {MK::CurseForge}, MK::CurseForge, std::nullopt, true, true, false},
        UpdaterCase{"general_manager_not_detected", {}, MK::CurseForge, std::nullopt, true, true, true},
        UpdaterCase{
            "manager_needs_the_folder_on_disk", {MK::CurseForge}, MK::CurseForge, std::nullopt, false, true, true},
        UpdaterCase{"curseforge_needs_a_project", {MK::CurseForge}, MK::CurseForge, std::nullopt, true, false, true},
        UpdaterCase{"wago_is_never_able", {MK::Wago}, MK::Wago, std::nullopt, true, true, true},
        UpdaterCase{"wowup_needs_a_wago_id", {MK::WowUp}, MK::WowUp, std::nullopt, true, true, true},
        UpdaterCase{"override_to_the_program_wins", {MK::CurseForge}, MK::CurseForge, Updater{}, true, true, true},
        UpdaterCase{"override_to_an_unable_manager_falls_to_the_program_not_the_general",
                    {MK::CurseForge},
                    MK::CurseForge,
                    Updater{MK::Wago},
                    true,
                    true,
                    true},
        UpdaterCase{
            "override_to_an_able_manager", {MK::WowUpCf}, std::nullopt, Updater{MK::WowUpCf}, true, true, false}),
    [](const auto& tp) { return tp.param.name; });

}  // namespace
}  // namespace brenmar
