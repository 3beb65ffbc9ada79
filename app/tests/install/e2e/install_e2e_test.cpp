// The install road end to end: the page's commands through the dispatcher with JSON
// arguments, against the local test service and a game tree in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "addons/game_folder.h"
#include "addons/install_intent.h"
#include "addons/installed_record.h"
#include "install/e2e/install_e2e_fixture.h"
#include "install/install_run.h"
#include "install/install_write_loop.h"
#include "state/game_switch.h"

extern char** environ;

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using testing::FileSet;
using testing::OfferedFile;

FileSet files_of(const std::string& folder, const std::string& code) {
  return {{folder + "/" + folder + ".toc",
           "## Interface: 110000\n## Title: " + folder + "\n## Version: " + code + "\ncode.lua\n"},
          {folder + "/code.lua", "-- " + code + "\n"}};
}

std::int64_t number_of(const JsonValue& value) {
  if (const JsonInteger* exact = value.as_integer()) return static_cast<std::int64_t>(exact->magnitude);
  return value.as_number() != nullptr ? static_cast<std::int64_t>(*value.as_number()) : -1;
}

// The view's flag `member`; false without one.
bool flag_of(const JsonValue& view, std::string_view member) {
  const JsonValue* flag = json_member(view, member);
  return flag != nullptr && flag->as_bool() != nullptr && *flag->as_bool();
}

// Whether the view asks the player to finish the setup in game.
bool setup_asked(const JsonValue& view) {
  return flag_of(view, "setup");
}

FileSet merged(FileSet a, const FileSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// A second account's process (swap_on_open) that exchanges the names `a` and `b` the
// moment the program opens `watched`; ready when made.
class SwapOnOpen {
 public:
  SwapOnOpen(const fs::path& watched, const fs::path& a, const fs::path& b) : a_(a) {
    int pipe_fds[2] = {-1, -1};
    EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    const std::string w = watched.string(), x = a.string(), y = b.string();
    std::vector<char*> argv{const_cast<char*>(SWAP_ON_OPEN), const_cast<char*>(w.c_str()), const_cast<char*>(x.c_str()),
                            const_cast<char*>(y.c_str()), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, SWAP_ON_OPEN, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string line;
    char c = 0;
    while (line != "ready\n" && ::read(pipe_fds[0], &c, 1) == 1) line.push_back(c);
    ::close(pipe_fds[0]);
    EXPECT_EQ(line, "ready\n");
  }
  ~SwapOnOpen() { (void)swapped(); }
  SwapOnOpen(const SwapOnOpen&) = delete;
  SwapOnOpen& operator=(const SwapOnOpen&) = delete;

  // Whether the names were exchanged (`a` is the link now); a process still waiting
  // is stopped.
  bool swapped() {
    if (pid_ < 0) return done_;
    std::error_code ec;
    done_ = fs::is_symlink(a_, ec);
    if (!done_) ::kill(pid_, SIGKILL);
    int status = 0;
    (void)::waitpid(pid_, &status, 0);
    pid_ = -1;
    return done_;
  }

 private:
  fs::path a_;
  pid_t pid_ = -1;
  bool done_ = false;
};

// Another account's process that can only read the game folder: it opens the lock
// file `lock` read-only and holds the lock (flock) until release or its end; holding
// once made, unless the open or the lock failed.
class ReadOnlyLockHolder {
 public:
  explicit ReadOnlyLockHolder(const fs::path& lock) {
    int ready[2] = {-1, -1};
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int fd = ::open(lock.c_str(), O_RDONLY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      while (true) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    // Ends too when the child gives up: the pipe's last writer is gone then.
    holding_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~ReadOnlyLockHolder() { release(); }
  ReadOnlyLockHolder(const ReadOnlyLockHolder&) = delete;
  ReadOnlyLockHolder& operator=(const ReadOnlyLockHolder&) = delete;

  bool holding() const { return holding_; }
  // Ends the process, and with it the lock.
  void release() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    holding_ = false;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

class InstallRoad : public testing::InstallRoad {
 protected:
  // Alpha (one folder) and Beta (two folders), each at its first file.
  void publish_first() {
    groups_ = {group("Alpha", 11), group("Beta", 22, {"Beta", "Beta_Options"})};
    files_ = {OfferedFile{11, 101, files_of("Alpha", "1.0"), {}, "Alpha-1.0.zip"},
              OfferedFile{22, 201, merged(files_of("Beta", "1.0"), files_of("Beta_Options", "1.0")), {}, "2.0"}};
    publish(groups_, files_);
  }
  // Every attempt to move the extracted folder of `project` into AddOns fails.
  void refuse_moves_in(std::string folder, std::uint64_t project, int error) {
    ops().before_each([this, folder, project, error](FileOp op, const fs::path& from) {
      if (op == FileOp::Rename && from.filename() == folder &&
          from.parent_path().filename() == std::to_string(project)) {
        ops().fail_call(FileOp::Rename, ops().calls(FileOp::Rename) + 1, error);
      }
    });
  }
  // Whether a backup folder holds AddOns/<folder> as `files` had it, whole.
  bool backed_up_whole(const std::string& folder, const FileSet& files) const {
    const fs::path backups = game() / ".brenmar-ui" / "backups";
    if (!fs::is_directory(backups)) return false;
    for (const auto& backup : fs::directory_iterator(backups)) {
      FileSet have;
      for (const auto& entry : fs::recursive_directory_iterator(backup.path())) {
        if (entry.is_regular_file()) {
          have[fs::relative(entry.path(), backup.path()).generic_string()] = testing::read_file(entry.path());
        }
      }
      FileSet want;
      for (const auto& [path, data] : files) {
        if (path.starts_with(folder + "/")) want[path] = data;
      }
      std::erase_if(have, [&](const auto& item) { return !item.first.starts_with(folder + "/"); });
      if (!want.empty() && have == want) return true;
    }
    return false;
  }
  // Keeps the game and app-data folders as they are now; restore_state puts them back.
  void keep_state() {
    dispatcher_.reset();
    core_.reset();
    const fs::path kept = dir_.path() / "kept";
    fs::remove_all(kept);
    fs::create_directories(kept);
    fs::copy(game(), kept / "game", fs::copy_options::recursive);
    fs::copy(app_data(), kept / "appdata", fs::copy_options::recursive);
  }
  void restore_state() {
    dispatcher_.reset();
    core_.reset();
    const fs::path kept = dir_.path() / "kept";
    fs::remove_all(game());
    fs::remove_all(app_data());
    fs::copy(kept / "game", game(), fs::copy_options::recursive);
    fs::copy(kept / "appdata", app_data(), fs::copy_options::recursive);
  }
  // Plants `document` as the intent file `name` of a newer program, (when `drop_beta`)
  // drops Beta from the plan, offers Alpha's next release and runs install_all: the
  // intent is kept aside and Alpha updated, or, when it may be one the plan still has,
  // left as it was with the run answering "update_needed". The planted file is gone
  // afterwards either way.
  void run_over_newer_intent(const std::string& name, const std::string& document, bool drop_beta, bool kept_aside) {
    const fs::path work = game() / ".brenmar-ui";
    testing::write_file(work / name, document);
    if (drop_beta) {
      groups_.pop_back();
      files_.pop_back();
    }
    const FileSet before = files_[0].files;
    ++alpha_version_;
    const std::string version = std::to_string(alpha_version_);
    files_[0] = OfferedFile{11, 100u + alpha_version_, files_of("Alpha", version), {}, "v" + version};
    publish(groups_, files_);
    ASSERT_FALSE(ok(call("install_refresh")).is_null());
    const JsonValue answer = call("install_all");
    if (kept_aside) {
      EXPECT_EQ(text_of(ok(answer), "state"), "up_to_date") << json_write(answer);
      EXPECT_FALSE(fs::exists(work / name));
      EXPECT_EQ(testing::read_file(work / (name + ".unread-1")), document) << "kept as it was";
      EXPECT_TRUE(folder_is("Alpha", files_[0].files));
      fs::remove(work / (name + ".unread-1"));
    } else {
      EXPECT_EQ(error_code(answer), "update_needed");
      EXPECT_EQ(testing::read_file(work / name), document) << "left as it was";
      EXPECT_TRUE(folder_is("Alpha", before));
      fs::remove(work / name);
    }
  }
  std::vector<PackAddonGroup> groups_;
  std::vector<OfferedFile> files_;
  unsigned alpha_version_ = 1;
};

TEST_F(InstallRoad, FreshInstallWritesEverythingAndTheRecordIsCanonical) {
  publish_first();
  const JsonValue view = ok(call("install_all"));
  EXPECT_EQ(text_of(view, "state"), "up_to_date") << json_write(view);
  EXPECT_EQ(text_of(view, "brenmar"), "up_to_date");
  const std::string toc = testing::read_file(addons() / "BrenmarUI" / "BrenmarUI.toc");
  EXPECT_NE(toc.find("## X-Brenmar-Version: 1"), std::string::npos) << toc;
  EXPECT_TRUE(fs::is_regular_file(addons() / "BrenmarUI" / "Pack.lua"));
  EXPECT_EQ(testing::read_file(addons() / "BrenmarUI_Data" / "Pack.lua"),
            testing::read_file(addons() / "BrenmarUI" / "Pack.lua"));
  EXPECT_TRUE(folder_is("Alpha", files_[0].files));
  EXPECT_TRUE(folder_is("Beta", files_[1].files));
  EXPECT_TRUE(folder_is("Beta_Options", files_[1].files));
  const InstalledRecord record = read_installed_record(game());
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(testing::read_file(game() / ".brenmar-ui" / "installed.json"), json_write(installed_record_json(record)));
  EXPECT_EQ(row_status(view, "Alpha"), "up_to_date");
  EXPECT_EQ(row_status(view, "Beta"), "up_to_date");
  EXPECT_TRUE(fs::is_empty(app_data() / "staging")) << "nothing is left in the download folder";
}

TEST_F(InstallRoad, PlanIsReusedWhileFreshAndAskedAgainWhenForced) {
  publish_first();
  ASSERT_FALSE(ok(call("install_state", R"({"rescan":false})")).is_null());
  ASSERT_FALSE(ok(call("install_state", R"({"rescan":true})")).is_null());
  EXPECT_EQ(requests_to("/v1/plan/retail"), 1);
  ASSERT_FALSE(ok(call("install_refresh")).is_null());
  EXPECT_EQ(requests_to("/v1/plan/retail"), 2);
  ASSERT_FALSE(ok(call("install_all")).is_null());
  EXPECT_EQ(requests_to("/v1/plan/retail"), 2) << "the run reuses the valid kept plan";
}

TEST_F(InstallRoad, UpdateKeepsABackupAndADroppedAddonMovesOut) {
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  std::vector<PackAddonGroup> groups = {group("Alpha", 11)};
  std::vector<OfferedFile> files = {OfferedFile{11, 102, files_of("Alpha", "2.0"), {}, "Alpha-2.0.zip"}};
  publish(groups, files);
  const JsonValue refreshed = ok(call("install_refresh"));
  EXPECT_EQ(text_of(refreshed, "state"), "update_available");
  EXPECT_EQ(row_status(refreshed, "Alpha"), "update_available");
  EXPECT_EQ(row_status(refreshed, "removed:22"), "will_remove");
  const JsonValue view = ok(call("install_all"));
  EXPECT_EQ(text_of(view, "state"), "up_to_date") << json_write(view);
  EXPECT_TRUE(folder_is("Alpha", files[0].files));
  EXPECT_FALSE(fs::exists(addons() / "Beta"));
  EXPECT_FALSE(fs::exists(addons() / "Beta_Options"));
  ASSERT_EQ(read_installed_record(game()).size(), 1u);
  // The old Alpha and the dropped Beta are in backups, whole.
  int old_alpha = 0;
  int betas = 0;
  for (const auto& entry : fs::recursive_directory_iterator(game() / ".brenmar-ui" / "backups")) {
    if (entry.path().filename() == "code.lua" && testing::read_file(entry.path()) == "-- 1.0\n") {
      old_alpha += entry.path().parent_path().filename() == "Alpha" ? 1 : 0;
      betas += entry.path().parent_path().filename().string().starts_with("Beta") ? 1 : 0;
    }
  }
  EXPECT_EQ(old_alpha, 1);
  EXPECT_EQ(betas, 2);
}

TEST_F(InstallRoad, InstallOneAndUninstallThroughTheirCommands) {
  publish_first();
  ASSERT_FALSE(ok(call("install_refresh")).is_null());
  const JsonValue one = ok(call("install_one", R"({"addon":"Beta"})"));
  EXPECT_EQ(row_status(one, "Beta"), "up_to_date");
  EXPECT_EQ(row_status(one, "Alpha"), "missing");
  EXPECT_FALSE(fs::exists(addons() / "Alpha"));
  const JsonValue own = ok(call("install_one", R"({"addon":"brenmarui"})"));
  EXPECT_EQ(text_of(own, "brenmar"), "up_to_date");
  const JsonValue gone = ok(call("install_uninstall", R"({"addon":"Beta"})"));
  EXPECT_EQ(row_status(gone, "Beta"), "not_managed");
  EXPECT_FALSE(fs::exists(addons() / "Beta"));
  for (const auto& [name, args, code] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"install_one", R"({"addon":"removed:x"})", "invalid_request"},
           {"install_one", R"({"addon":"Nope"})", "invalid_request"},
           {"install_uninstall", R"({"addon":"Nope"})", "invalid_request"},
           {"install_select_addon", R"({"addon":"Nope","selected":true})", "invalid_request"},
           {"install_open_folder", R"({"addon":"Beta"})", "folder_gone"}}) {
    EXPECT_EQ(error_code(call(name, args)), code) << name << " " << args;
  }
  const JsonValue again = ok(call("install_all"));
  EXPECT_EQ(row_status(again, "Beta"), "not_managed") << "an unticked add-on stays out of later runs";
  EXPECT_FALSE(fs::exists(addons() / "Beta"));
}

TEST_F(InstallRoad, LocalChangeStaysThroughInstallOneAndThePacksCopyReplacesIt) {
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  testing::write_file(addons() / "Alpha" / "code.lua", "-- my own change\n");
  EXPECT_EQ(row_status(ok(call("install_state", R"({"rescan":true})")), "Alpha"), "changed_locally");
  EXPECT_EQ(row_status(ok(call("install_one", R"({"addon":"Alpha"})")), "Alpha"), "changed_locally");
  EXPECT_EQ(testing::read_file(addons() / "Alpha" / "code.lua"), "-- my own change\n") << "not overwritten";
  EXPECT_EQ(row_status(ok(call("install_use_brenmar", R"({"addon":"Alpha"})")), "Alpha"), "up_to_date");
  EXPECT_TRUE(folder_is("Alpha", files_[0].files));
  bool kept = false;
  for (const auto& entry : fs::recursive_directory_iterator(game() / ".brenmar-ui" / "backups")) {
    kept = kept || (entry.path().filename() == "code.lua" && testing::read_file(entry.path()) == "-- my own change\n");
  }
  EXPECT_TRUE(kept) << "the changed folder went to a backup";
  EXPECT_EQ(error_code(call("install_use_brenmar", R"({"addon":"brenmarui"})")), "invalid_request");
}

TEST_F(InstallRoad, EachFaultShowsOnItsOwnRowAndAddOnsStaysWhole) {
  groups_ = {group("Down", 11), group("Short", 12), group("Wrong", 13), group("Manual", 14),
             group("Full", 15), group("Fine", 16),  group("Paused", 17)};
  files_ = {OfferedFile{11, 111, files_of("Down", "1"), {}, "v1.0"},
            OfferedFile{12, 121, files_of("Short", "1"), {}, "v1.0"},
            OfferedFile{13, 131, files_of("Wrong", "1"), {}, "v1.0"},
            OfferedFile{15, 151, files_of("Full", "1"), {}, "v1.0"},
            OfferedFile{16, 161, files_of("Fine", "1"), {}, "v1.0"},
            OfferedFile{17, 171, files_of("Paused", "1"), {}, "v1.0"}};
  files_[2].served_zip = testing::zip_of(files_of("Wrong", "not the release"));
  std::string control =
      this->control(groups_, files_,
                    R"([{"host":"api","pathPrefix":"/v1/curseforge/files/11/","status":500,"json":{"error":"down"}},)"
                    R"({"host":"api","pathPrefix":"/v1/curseforge/files/12/","truncateAfter":20},)"
                    R"({"host":"api","pathPrefix":"/v1/curseforge/files/17/","status":503,)"
                    R"("json":{"error":"curseforge_paused"}}])");
  // Manual is offered only on its CurseForge page.
  const std::string manual =
      R"("14":{"manual":"not_available","page":"https://www.curseforge.com/wow/addons/manual"},)";
  control.insert(control.find(R"("retail":{)") + 10, manual);
  service_->set_control(control);
  refuse_moves_in("Full", 15, ENOSPC);
  const JsonValue view = ok(call("install_all"));
  EXPECT_EQ(text_of(view, "state"), "install_failed") << json_write(view);
  EXPECT_EQ(row_status(view, "Down"), "couldnt_download");
  EXPECT_EQ(row_status(view, "Short"), "couldnt_download") << "the connection closed before the whole archive";
  EXPECT_EQ(row_status(view, "Wrong"), "couldnt_verify");
  EXPECT_EQ(row_status(view, "Manual"), "manual_install");
  EXPECT_EQ(row_status(view, "Full"), "couldnt_write");
  EXPECT_EQ(row_status(view, "Fine"), "up_to_date");
  EXPECT_EQ(row_status(view, "Paused"), "manual_install");
  for (const char* folder : {"Down", "Short", "Wrong", "Manual", "Full", "Paused"}) {
    EXPECT_FALSE(fs::exists(addons() / folder)) << folder;
  }
  EXPECT_TRUE(folder_is("Fine", files_[4].files));
  EXPECT_EQ(read_installed_record(game()).size(), 1u) << "the record stays readable";
  ops().before_each(nullptr);
  ops().reset();
  service_->set_control(this->control(groups_, files_));
  const JsonValue retried = ok(call("install_try_again"));
  EXPECT_EQ(row_status(retried, "Down"), "up_to_date");
  EXPECT_EQ(row_status(retried, "Full"), "up_to_date");
  EXPECT_EQ(row_status(retried, "Paused"), "manual_install") << "a pause waits for the next plan refresh";
  EXPECT_EQ(row_status(ok(call("install_refresh")), "Paused"), "missing") << "the refresh dropped the pause";
  EXPECT_EQ(row_status(retried, "Wrong"), "couldnt_verify") << "the service still serves the wrong archive";
}

TEST_F(InstallRoad, RefusedRenameOfAnUpdateIsUndone) {
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  files_[1] = OfferedFile{22, 202, merged(files_of("Beta", "2.0"), files_of("Beta_Options", "2.0")), {}, "v1.0"};
  publish(groups_, files_);
  ASSERT_FALSE(ok(call("install_refresh")).is_null());
  refuse_moves_in("Beta_Options", 22, EACCES);  // after Beta moved in
  const JsonValue view = ok(call("install_all"));
  EXPECT_EQ(row_status(view, "Beta"), "couldnt_write") << json_write(view);
  const FileSet old_beta = merged(files_of("Beta", "1.0"), files_of("Beta_Options", "1.0"));
  EXPECT_TRUE(folder_is("Beta", old_beta));
  EXPECT_TRUE(folder_is("Beta_Options", old_beta));
  EXPECT_EQ(find_installed_entry(read_installed_record(game()), 22)->file, 201u);
}

TEST_F(InstallRoad, ProgressPolledWhileTheRunWritesNeverGoesBack) {
  groups_.clear();
  files_.clear();
  for (std::uint64_t i = 0; i < 4; ++i) {
    const std::string name = "Slow" + std::to_string(i);
    groups_.push_back(group(name, 30 + i));
    files_.push_back(OfferedFile{30 + i,
                                 300 + i,
                                 {{name + "/" + name + ".toc", "## Title: x\n"},
                                  {name + "/big.bin", std::string(300'000, static_cast<char>('a' + i))}},
                                 {},
                                 "v1.0"});
  }
  publish(groups_, files_,
          R"([{"host":"api","pathPrefix":"/v1/curseforge/files/","trickleAfter":200000,"trickleEveryMs":1}])");
  auto run = start("install_all");
  std::vector<JsonValue> seen;
  while (run.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    seen.push_back(ok(call("install_progress")));
  }
  const JsonValue view = parse(run.get());
  EXPECT_EQ(text_of(ok(view), "state"), "up_to_date");
  EXPECT_TRUE(ok(call("install_progress")).is_null()) << "the slot is empty at the end";
  std::uint64_t last_done = 0;
  std::string last_key;
  std::int64_t last_percent = -1;
  int with_percent = 0;
  for (const JsonValue& p : seen) {
    if (p.is_null()) continue;
    const auto done = static_cast<std::uint64_t>(number_of(*json_member(p, "done")));
    const std::string key = text_of(p, "key");
    const JsonValue* percent = json_member(p, "percent");
    EXPECT_GE(done, last_done);
    if (key != last_key || done != last_done) last_percent = -1;
    if (!percent->is_null()) {
      const std::int64_t value = number_of(*percent);
      EXPECT_GE(value, last_percent) << key;
      EXPECT_LE(value, 100);
      last_percent = value;
      ++with_percent;
    }
    last_done = done;
    last_key = key;
  }
  EXPECT_GT(with_percent, 0) << "some polls saw a download under way";
}

TEST_F(InstallRoad, ReadsAnswerDuringARunAndASwitchDuringAHeldPlanRequestStaysOut) {
  publish_first();
  service_->set_control(
      control(groups_, files_, R"([{"host":"api","pathPrefix":"/v1/curseforge/files/","bodyDelayMs":700}])"));
  auto run = start("install_all");
  // Wait until the run downloads; meanwhile the reads answer and a game change is refused.
  while (requests_to("/v1/curseforge/files/") == 0) {
    ASSERT_NE(run.wait_for(std::chrono::milliseconds(10)), std::future_status::ready);
  }
  const JsonValue during = ok(call("install_state", R"({"rescan":false})"));
  EXPECT_FALSE(json_member(during, "progress")->is_null()) << json_write(during);
  EXPECT_FALSE(core().install_lock.try_take().has_value()) << "a game change (it only tries the lock) is refused";
  auto second = start("install_all");
  EXPECT_EQ(text_of(ok(parse(run.get())), "state"), "up_to_date");
  EXPECT_EQ(text_of(ok(parse(second.get())), "state"), "up_to_date") << "the second run waited, then ran";

  // A plan request held while the game changes: its answer is not kept for the new game.
  restart();
  service_->set_control(control(groups_, files_, R"([{"host":"api","pathPrefix":"/v1/plan/","delayMs":700}])"));
  auto refresh = start("install_refresh");
  while (requests_to("/v1/plan/retail") < 2) {
    ASSERT_NE(refresh.wait_for(std::chrono::milliseconds(10)), std::future_status::ready);
  }
  {
    auto hold = core().install_lock.try_take();
    ASSERT_TRUE(hold.has_value());
    switch_selected_game(core(), forever_flavor());
  }
  (void)refresh.get();
  EXPECT_FALSE(core().plan_snapshot.copy().has_value()) << "the retail plan stayed out of the forever game";
  EXPECT_FALSE(core().checked_at.copy().has_value());
}

TEST_F(InstallRoad, PlanForANewerProgramAsksTheUpdateWorkerForAPass) {
  groups_ = {group("Alpha", 11)};
  std::vector<OfferedFile> files = {OfferedFile{11, 101, files_of("Alpha", "1.0"), {}, "v1.0"}};
  std::string text = control(groups_, files);
  text.insert(text.size() - 1, R"(,"signing":{"schema":2})");
  service_->set_control(text);
  testing::E2eSetup configured = setup();
  configured.updater_configured = true;
  CoreHandle updating = testing::build_e2e_core(configured, std::make_unique<SystemFileOps>());
  ASSERT_NE(updating, nullptr);
  CommandDispatcher dispatcher(updating, pool_, poster_);
  std::promise<std::string> answer;
  dispatcher.invoke("install_state", R"({"rescan":false})",
                    [&answer](CommandOutcome outcome) { answer.set_value(envelope_text(outcome)); });
  const JsonValue view = ok(parse(answer.get_future().get()));
  EXPECT_EQ(text_of(view, "state"), "update_needed") << json_write(view);
  EXPECT_TRUE(updating->updates.update_pass_requested.value);
}

// The record of four add-ons cannot be read at one point of an update (each read of it
// in turn fails once with EIO): the run never rebuilds it from nothing, never answers
// that everything is up to date while an add-on was left out, and the next run brings
// every add-on up to date with all four recorded.
TEST_F(InstallRoad, ARecordThatCannotBeReadIsNeverReplacedAndTheRunSaysSo) {
  groups_ = {group("Alpha", 11), group("Beta", 22, {"Beta", "Beta_Options"}), group("Gamma", 33), group("Delta", 44)};
  files_ = {OfferedFile{11, 101, files_of("Alpha", "1.0"), {}, "v1.0"},
            OfferedFile{22, 201, merged(files_of("Beta", "1.0"), files_of("Beta_Options", "1.0")), {}, "v1.0"},
            OfferedFile{33, 301, files_of("Gamma", "1.0"), {}, "v1.0"},
            OfferedFile{44, 401, files_of("Delta", "1.0"), {}, "v1.0"}};
  publish(groups_, files_);
  ASSERT_EQ(text_of(ok(call("install_all")), "state"), "up_to_date");
  const fs::path record = game() / ".brenmar-ui" / "installed.json";
  const std::string before = testing::read_file(record);
  files_[0] = OfferedFile{11, 102, files_of("Alpha", "2.0"), {}, "v2.0"};
  files_[2] = OfferedFile{33, 302, files_of("Gamma", "2.0"), {}, "v2.0"};
  publish(groups_, files_);
  keep_state();

  for (int k = 1;; ++k) {
    restore_state();
    restart();
    int reads = 0;
    ops().before_each([&](FileOp op, const fs::path& path) {
      if (op == FileOp::ReadFile && path.filename() == "installed.json" && ++reads == k) {
        ops().fail_call(FileOp::ReadFile, ops().calls(FileOp::ReadFile) + 1, EIO);
      }
    });
    const JsonValue answer = call("install_all");
    ops().before_each(nullptr);
    ops().reset();
    const std::string label = "the read " + std::to_string(k) + " of the record fails";
    if (k == 1) {
      EXPECT_EQ(error_code(answer), "write_failed") << label << ": " << json_write(answer);
      EXPECT_EQ(testing::read_file(record), before) << label << ": the record is left as it was";
    }
    if (reads < k) break;  // the run read it fewer times
    if (const JsonValue* view = json_member(answer, "ok"); view != nullptr && text_of(*view, "state") == "up_to_date") {
      EXPECT_TRUE(folder_is("Alpha", files_[0].files) && folder_is("Gamma", files_[2].files)) << label;
    }
    InstalledRecord now = read_installed_record(game());
    EXPECT_EQ(now.size(), 4u) << label << ": no entry is lost";
    // The player tries again, as the page offers after a failed write.
    const JsonValue view = ok(call("install_try_again"));
    EXPECT_EQ(text_of(view, "state"), "up_to_date") << label << ": " << json_write(view);
    now = read_installed_record(game());
    ASSERT_EQ(now.size(), 4u) << label;
    for (const OfferedFile& f : files_) {
      const InstalledAddon* entry = find_installed_entry(now, f.project);
      EXPECT_TRUE(entry != nullptr && entry->file == f.file) << label << " " << f.project;
    }
    EXPECT_TRUE(folder_is("Alpha", files_[0].files) && folder_is("Gamma", files_[2].files)) << label;
  }
}

// A record this version does not read (an entry's size written as text, as a hand edit
// or another version leaves it) is kept beside it byte for byte before a new one is
// written: only the refused entry's add-on reads as installed outside, the others keep
// their state and are updated.
TEST_F(InstallRoad, ARecordThisVersionDoesNotReadIsKeptAsideWhole) {
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  const fs::path record = game() / ".brenmar-ui" / "installed.json";
  std::string text = testing::read_file(record);
  const std::size_t at = text.find(R"(,"version")");
  ASSERT_NE(at, std::string::npos);
  const std::size_t size_at = text.rfind(R"("size":)", at);
  text.insert(at, "\"");
  text.insert(size_at + 7, "\"");
  testing::write_file(record, text);
  ASSERT_TRUE(read_installed_record(game()).empty()) << "the reader refuses it";
  groups_.push_back(group("Gamma", 33));
  files_.push_back(OfferedFile{33, 301, files_of("Gamma", "1.0"), {}, "v1.0"});
  files_[1] = OfferedFile{22, 202, merged(files_of("Beta", "2.0"), files_of("Beta_Options", "2.0")), {}, "2.1"};
  publish(groups_, files_);
  ASSERT_FALSE(ok(call("install_refresh")).is_null());
  const JsonValue view = ok(call("install_all"));
  EXPECT_EQ(testing::read_file(game() / ".brenmar-ui" / "installed.json.unread-1"), text);
  EXPECT_EQ(row_status(view, "Alpha"), "installed_outside") << json_write(view);
  EXPECT_EQ(text_of(view, "state"), "install_failed") << "a run that lost an entry is no up-to-date run";
  EXPECT_EQ(row_status(view, "Beta"), "up_to_date") << "the entries that read are carried over";
  EXPECT_EQ(row_status(view, "Gamma"), "up_to_date");
  EXPECT_TRUE(folder_is("Beta", files_[1].files));
  EXPECT_TRUE(folder_is("Beta_Options", files_[1].files));
  const InstalledRecord now = read_installed_record(game());
  ASSERT_EQ(now.size(), 2u) << "only the refused entry is lost";
  EXPECT_EQ(now[0].project, 22u);
  EXPECT_EQ(now[0].file, 202u);
  EXPECT_EQ(now[1].project, 33u);
  EXPECT_TRUE(flag_of(view, "recordKeptAside")) << "the page is told";
  const JsonValue fresh = ok(call("install_state", R"({"rescan":false})"));
  EXPECT_EQ(text_of(fresh, "state"), "install_failed") << "no view after it answers up to date";
  EXPECT_TRUE(flag_of(fresh, "recordKeptAside"));
  const JsonValue next = ok(call("install_all"));
  EXPECT_EQ(text_of(next, "state"), "up_to_date") << "the next run reads the carried record";
  EXPECT_FALSE(flag_of(next, "recordKeptAside"));
}

// Two programs (two accounts sharing the game folder) sent install_all at once: the
// second waits for the first to finish with the game folder, and no add-on is left
// half written.
TEST_F(InstallRoad, TwoProgramsOnOneGameFolderTakeTurns) {
  publish_first();
  SystemFileOps system;
  FaultyFileOps second_ops(system);
  second_ops.real_pauses(true);  // it waits for the first one for real
  CoreHandle second = testing::build_e2e_core(setup(), std::make_unique<testing::ForwardingOps>(second_ops));
  ASSERT_NE(second, nullptr);
  std::mutex mutex;
  std::condition_variable moved;
  bool second_waits = false;
  bool second_done = false;
  second_ops.before_each([&](FileOp op, const fs::path&) {
    if (op != FileOp::LockFile) return;
    std::lock_guard lock(mutex);
    second_waits = true;
    moved.notify_all();
  });
  std::future<std::expected<InstallView, CommandError>> second_run;
  bool second_finished_meanwhile = false;
  // The first program, right before it moves Beta's new folder in, lets the second one
  // start and waits until it either ran to its end or waits for the game folder.
  ops().before_each([&](FileOp op, const fs::path& from) {
    if (op != FileOp::Rename || from.filename() != "Beta" || second_run.valid()) return;
    second_run = std::async(std::launch::async, [&] {
      auto view = install_all_addons(*second);
      std::lock_guard lock(mutex);
      second_done = true;
      moved.notify_all();
      return view;
    });
    std::unique_lock lock(mutex);
    moved.wait(lock, [&] { return second_waits || second_done; });
    second_finished_meanwhile = second_done;
  });
  const JsonValue first = ok(call("install_all"));
  ops().before_each(nullptr);
  ASSERT_TRUE(second_run.valid());
  const auto second_view = second_run.get();
  EXPECT_FALSE(second_finished_meanwhile) << "the second program ran while the first one was moving folders";
  EXPECT_EQ(text_of(first, "state"), "up_to_date") << json_write(first);
  ASSERT_TRUE(second_view.has_value()) << second_view.error().code();
  EXPECT_EQ(second_view->state, InstallState::UpToDate);
  EXPECT_TRUE(folder_is("Alpha", files_[0].files));
  EXPECT_TRUE(folder_is("Beta", files_[1].files));
  EXPECT_TRUE(folder_is("Beta_Options", files_[1].files));
  EXPECT_EQ(read_installed_record(game()).size(), 2u);
}

// Another account that can write the backups exchanges an old backup with a link to the
// player's own folder the moment the program opens it: the prune removes nothing there.
TEST_F(InstallRoad, ABackupSwappedForALinkOnceOpenedLeadsThePruneNowhere) {
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  const fs::path backups = game() / ".brenmar-ui" / "backups";
  const fs::path documents = dir_.path() / "documents";
  const std::string old = "20000101T000000Z";
  testing::write_file(documents / "victim" / "letter.txt", "the player's own");
  for (const std::string name : {"20990102T000000Z", "20990101T000000Z", old.c_str()}) {
    testing::write_file(backups / name / "victim" / "x.lua", name);
  }
  // Names listed before it widen the window a walk by paths leaves open.
  for (int i = 0; i < 3000; ++i) testing::write_file(backups / old / ("f" + std::to_string(10000 + i)), "");
  fs::create_directory_symlink(documents, backups / "decoy");
  files_[0] = OfferedFile{11, 102, files_of("Alpha", "2.0"), {}, "v2.0"};
  publish(groups_, files_);
  ASSERT_FALSE(ok(call("install_refresh")).is_null());

  SwapOnOpen swapper(backups / old, backups / old, backups / "decoy");
  const JsonValue view = ok(call("install_all"));
  EXPECT_TRUE(swapper.swapped()) << "the old backup was never opened";
  EXPECT_EQ(text_of(view, "state"), "up_to_date") << json_write(view);
  EXPECT_TRUE(folder_is("Alpha", files_[0].files));
  EXPECT_EQ(testing::read_file(documents / "victim" / "letter.txt"), "the player's own");
  EXPECT_FALSE(fs::exists(backups / "decoy" / "victim")) << "the third copy in the old backup itself went";
}

// A stopped install whose backup another account exchanges with a link to the player's
// home while the take-back looks at it: only what the backup held comes back.
TEST_F(InstallRoad, ABackupSwappedForALinkDuringATakeBackBringsNothingFromOutside) {
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  const fs::path work = game() / ".brenmar-ui";
  const fs::path backup = work / "backups" / "B";
  const fs::path home = dir_.path() / "home";
  testing::write_file(home / "Documents" / "letter.txt", "the player's own");
  testing::write_file(backup / "Documents" / "Documents.toc", "## Title: set aside\n");
  for (int i = 0; i < 3000; ++i) testing::write_file(backup / "Documents" / ("f" + std::to_string(i) + ".lua"), "");
  fs::create_directory_symlink(home, work / "backups" / "decoy");
  const InstallIntent intent{
      InstalledAddon{
          33, 330, std::string(64, 'a'), 1, {"Fresh"}, {{"Fresh/Fresh.toc", 1, std::string(64, 'b'), 0}}, "v1"},
      {"Documents"},
      "B"};
  testing::write_file(work / "installing-33.json", json_write(install_intent_json(intent)));

  SwapOnOpen swapper(backup / "Documents", backup, work / "backups" / "decoy");
  const JsonValue view = ok(call("install_all"));
  EXPECT_TRUE(swapper.swapped()) << "the folder aside was never opened";
  EXPECT_EQ(text_of(view, "state"), "up_to_date") << json_write(view);
  EXPECT_EQ(testing::read_file(home / "Documents" / "letter.txt"), "the player's own");
  EXPECT_FALSE(fs::exists(addons() / "Documents" / "letter.txt"));
  EXPECT_EQ(testing::read_file(addons() / "Documents" / "Documents.toc"), "## Title: set aside\n");
  EXPECT_FALSE(fs::exists(work / "installing-33.json"));
}

// Another account that can only read the game folder takes the lock and keeps it: the
// player's run waits a bounded time, answers that the folder is in use, and the next
// try, once the lock is free, installs.
TEST_F(InstallRoad, AReadOnlyOpenerCannotHoldThePlayersRuns) {
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  ReadOnlyLockHolder holder(game() / ".brenmar-ui" / "lock");
  ASSERT_TRUE(holder.holding());
  files_[0] = OfferedFile{11, 102, files_of("Alpha", "2.0"), {}, "v2.0"};
  publish(groups_, files_);
  ASSERT_FALSE(ok(call("install_refresh")).is_null());
  ops().reset();
  EXPECT_EQ(error_code(call("install_all")), "write_in_use");
  EXPECT_EQ(ops().sleeps(), std::vector<int>(kLockAttempts - 1, kLockPauseMs));
  EXPECT_TRUE(folder_is("Alpha", files_of("Alpha", "1.0")));
  holder.release();
  EXPECT_EQ(text_of(ok(call("install_all")), "state"), "up_to_date");
  EXPECT_TRUE(folder_is("Alpha", files_[0].files));
}

// A run waiting for another program's hold of the game folder ends as soon as the player
// quits, with "in use" and nothing written, rather than hold the quit back.
TEST_F(InstallRoad, AQuitEndsARunWaitingForTheGameFoldersLock) {
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  ReadOnlyLockHolder holder(game() / ".brenmar-ui" / "lock");
  ASSERT_TRUE(holder.holding());
  files_[0] = OfferedFile{11, 102, files_of("Alpha", "2.0"), {}, "v2.0"};
  publish(groups_, files_);
  ASSERT_FALSE(ok(call("install_refresh")).is_null());
  ops().reset();
  std::future<std::string> quit;
  ops().on_pause([&](std::size_t pauses) {
    if (pauses == 2) quit = start("quit_when_done");
  });
  EXPECT_EQ(error_code(call("install_all")), "write_in_use");
  ops().on_pause(nullptr);
  EXPECT_EQ(ops().sleeps().size(), 2u) << "the run went on waiting after the quit";
  ASSERT_TRUE(quit.valid());
  EXPECT_TRUE(ok(parse(quit.get())).is_null());
  EXPECT_TRUE(folder_is("Alpha", files_of("Alpha", "1.0")));
}

// Another account exchanges the work folder with a link to the player's home the moment
// the program, settling what a stopped run left, removes the staging folder's leftovers:
// nothing outside goes.
TEST_F(InstallRoad, AWorkFolderSwappedForALinkAsTheLeftoversGoLeadsNowhere) {
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  const fs::path work = game() / ".brenmar-ui";
  const fs::path home = dir_.path() / "home";
  testing::write_file(work / "staging" / "left" / "x.lua", "");
  testing::write_file(home / "staging" / "letter.txt", "the player's own");
  fs::create_directory_symlink(home, game() / "decoy");
  // No open marks the moment between the check and the removal: the swap comes with the
  // removal's own call.
  bool swapped = false;
  ops().before_each([&](FileOp op, const fs::path& path) {
    if (op != FileOp::RemoveTree || swapped || path.filename() != "staging") return;
    swapped = ::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, (game() / "decoy").c_str(), RENAME_EXCHANGE) == 0;
  });
  (void)call("install_all");
  ops().before_each(nullptr);
  EXPECT_TRUE(swapped) << "the leftovers were never removed";
  EXPECT_EQ(testing::read_file(home / "staging" / "letter.txt"), "the player's own");
}

// What is no file under the name of an intent or of the lock (a link, a folder, a FIFO)
// is kept aside as an unreadable file is, and never stops a run: also when every
// numbered name to keep it under is taken.
TEST_F(InstallRoad, ANonFileUnderAnIntentsOrTheLocksNameIsKeptAside) {
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  const fs::path work = game() / ".brenmar-ui";
  const fs::path elsewhere = dir_.path() / "elsewhere.json";
  testing::write_file(elsewhere, R"({"removal":1,"project":null,"folders":["Alpha"],"unticked":[],"flavor":""})");
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> plant;
    bool every_number_taken = false;
  };
  const auto link = [&](const fs::path& at) { fs::create_symlink(elsewhere, at); };
  const auto folder = [](const fs::path& at) { fs::create_directory(at); };
  const auto fifo = [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); };
  const std::vector<Case> cases = {
      {"installing-brenmar.json", link},
      {"removing.json", link},
      {"installing-11.json", link},
      {"removing.json", folder},
      {"installing-22.json", fifo},
      {"lock", fifo},
      {"lock", folder},
      {"lock", link},
      {"removing.json", link, true},
  };
  for (const Case& c : cases) {
    const std::string label = c.name + (c.every_number_taken ? " (every number taken)" : "");
    fs::remove(work / c.name);
    c.plant(work / c.name);
    if (c.every_number_taken) {
      for (int n = 1; n <= 1000; ++n) testing::write_file(work / (c.name + ".unread-" + std::to_string(n)), "");
    }
    const JsonValue view = ok(call("install_all"));
    EXPECT_EQ(text_of(view, "state"), "up_to_date") << label << ": " << json_write(view);
    EXPECT_TRUE(folder_is("Alpha", files_[0].files)) << label;
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(work)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(c.name + ".unread-")) continue;
      if (fs::symlink_status(entry.path()).type() != fs::file_type::regular || fs::file_size(entry.path()) != 0) {
        ++kept;
      }
      fs::remove_all(entry.path());
    }
    EXPECT_EQ(kept, 1) << label << ": kept aside once, as it was";
    EXPECT_EQ(testing::read_file(elsewhere).substr(0, 12), R"({"removal":1)") << label;
  }
}

// An uninstall left by another program (another account on the same game folder, or
// planted): only the folders the record gives to its project move, the player's own
// add-ons stay, and the choices it unticks are that program's, not this player's.
TEST_F(InstallRoad, AnotherProgramsStoppedUninstallMovesOnlyItsRecordedFolders) {
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  const FileSet own = files_of("MyOwn", "the player's");
  for (const auto& [path, data] : own) testing::write_file(addons() / path, data);
  testing::write_file(game() / ".brenmar-ui" / "removing.json",
                      R"({"removal":1,"project":22,"folders":["Beta","Beta_Options","Alpha","MyOwn"],)"
                      R"("unticked":["Beta","Beta_Options"],"flavor":"retail","app_data":")" +
                          (dir_.path() / "another").string() + R"("})");
  const JsonValue view = ok(call("install_all"));
  EXPECT_EQ(text_of(view, "state"), "up_to_date") << json_write(view);
  EXPECT_TRUE(folder_is("MyOwn", own)) << "the player's own add-on is in no record";
  EXPECT_TRUE(folder_is("Alpha", files_[0].files)) << "the record gives Alpha to another project";
  EXPECT_EQ(row_status(view, "Beta"), "up_to_date") << "this player's choice stands";
  EXPECT_TRUE(folder_is("Beta", files_[1].files));
  EXPECT_FALSE(fs::exists(game() / ".brenmar-ui" / "removing.json"));
}

// An add-on the run planned but did not write (a folder of its release is someone
// else's) keeps the run from answering that everything is up to date.
TEST_F(InstallRoad, APlannedAddonLeftUnwrittenIsNoUpToDateRun) {
  groups_ = {group("Alpha", 11)};
  files_ = {OfferedFile{11, 101, merged(files_of("Alpha", "1.0"), files_of("Alpha_Extra", "1.0")), {}, "v1.0"}};
  publish(groups_, files_);
  for (const auto& [path, data] : files_of("Alpha_Extra", "the player's own")) {
    testing::write_file(addons() / path, data);
  }
  const JsonValue view = ok(call("install_all"));
  EXPECT_EQ(row_status(view, "Alpha"), "installed_separately") << json_write(view);
  EXPECT_EQ(text_of(view, "state"), "install_failed");
  EXPECT_TRUE(folder_is("Alpha_Extra", files_of("Alpha_Extra", "the player's own")));
}

// What a stopped run leaves is set right, or left alone, before anything is written:
// an intent of a newer version stops every run untouched, and staging leftovers go.
TEST_F(InstallRoad, WhatAStoppedRunLeftIsSettledFirst) {
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  const fs::path work = game() / ".brenmar-ui";
  const std::string newer = R"({"intent":2,"moves":[{"from":"Alpha","to":"AlphaNext"}]})";
  testing::write_file(work / "installing-11.json", newer);
  files_[0] = OfferedFile{11, 102, files_of("Alpha", "2.0"), {}, "v2.0"};
  publish(groups_, files_);
  ASSERT_FALSE(ok(call("install_refresh")).is_null());
  EXPECT_EQ(error_code(call("install_all")), "update_needed");
  EXPECT_EQ(testing::read_file(work / "installing-11.json"), newer) << "left as it was";
  EXPECT_TRUE(folder_is("Alpha", files_of("Alpha", "1.0")));
  EXPECT_EQ(error_code(call("install_uninstall", R"({"addon":"Beta"})")), "update_needed");
  EXPECT_TRUE(fs::exists(addons() / "Beta"));

  fs::remove(work / "installing-11.json");
  EXPECT_EQ(text_of(ok(call("install_all")), "state"), "up_to_date");
  EXPECT_TRUE(folder_is("Alpha", files_[0].files));

  // A run with nothing to write still takes away what a stopped one left in staging.
  fs::create_directories(work / "staging" / "11");
  fs::create_directories(work / "staging" / "22" / "Beta");
  EXPECT_EQ(text_of(ok(call("install_all")), "state"), "up_to_date");
  EXPECT_FALSE(fs::exists(work / "staging")) << "the leftovers of a stopped run went";
}

// A newer program's install of an add-on the plan no longer has is kept aside, so
// it cannot stop every run for good; one of an add-on the plan still has stays.
TEST_F(InstallRoad, ANewerIntentOfAnAddonThePlanDroppedIsKeptAside) {
  struct Case {
    const char* label;
    std::uint64_t project;  // whose installing-<project>.json is planted
    bool drop_beta;         // the plan drops Beta (project 22) before the run
    bool kept_aside;
  };
  const Case cases[] = {
      {"a project the plan still has", 11, false, false},
      {"a project the plan never had", 77, false, true},
      {"a project the plan dropped", 22, true, true},
  };
  const std::string newer = R"({"intent":2,"moves":[{"from":"Beta","to":"BetaNext"}]})";
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    run_over_newer_intent("installing-" + std::to_string(c.project) + ".json", newer, c.drop_beta, c.kept_aside);
  }
}

// The same for a group of installs committed together, written by a newer program:
// kept aside when the plan has none of the add-ons it names, and left as it is while
// the plan has one of them or its add-ons cannot be told.
TEST_F(InstallRoad, ANewerGroupOfAddonsThePlanDroppedIsKeptAside) {
  struct Case {
    const char* label;
    std::string document;  // installing-group-1.json
    bool drop_beta;        // the plan drops Beta (project 22) before the run
    bool kept_aside;
  };
  const Case cases[] = {
      {"a group of a newer format naming a project the plan has",
       R"({"group":2,"installs":[{"project":77},{"project":11}]})", false, false},
      {"a group of a newer format naming projects the plan never had",
       R"({"group":2,"installs":[{"project":77},{"project":78}]})", false, true},
      {"an install of a newer format naming a project the plan dropped",
       R"({"group":1,"installs":[{"intent":2,"entry":{"project":22},"steps":[]}]})", true, true},
      {"a group whose projects do not read", R"({"group":2,"installs":[{"project":77},{"name":"Beta"}]})", false,
       false},
  };
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    run_over_newer_intent("installing-group-1.json", c.document, c.drop_beta, c.kept_aside);
  }
}

// The program started as its own process, killed with SIGKILL at chosen file
// operations of a whole-pack run (or an uninstall) over a copy of the game and
// app-data folders.
class KilledRun : public InstallRoad {
 protected:
  // Keeps the game and app-data folders as they are now, for every later run, and
  // the setup the child builds its Core from.
  void keep_pristine() {
    keep_state();
    const testing::E2eSetup s = setup();
    std::ofstream out(setup_file());
    out << "identity_base=" << s.identity_base << "\napi_base=" << s.api_base << "\nclient_id=" << s.client_id
        << "\nca_file=" << s.ca_file.string() << "\ntrust_keys=" << s.trust_keys << "\ntoken=" << s.token
        << "\napp_data=" << s.app_data.string() << "\ngame=" << s.game.string() << "\n";
  }
  void restore_pristine() { restore_state(); }
  // Runs the child with its kill point and command (see install_kill_child.cpp); its
  // wait status.
  int run_child(const std::string& kill_at, std::string* out = nullptr, const std::string& command = "all") {
    const fs::path output = dir_.path() / "child.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string file = setup_file().string();
    std::vector<char*> argv{const_cast<char*>(INSTALL_KILL_CHILD), const_cast<char*>(file.c_str()),
                            const_cast<char*>(kill_at.c_str()), const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, INSTALL_KILL_CHILD, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (out != nullptr) *out = testing::read_file(output);
    return status;
  }
  static bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
  // The number of file operations of a whole run that is not killed; its end state
  // stays on disk.
  long operations_of_a_whole_run(const std::string& command = "all") {
    restore_pristine();
    std::string counted;
    const int full = run_child("0", &counted, command);
    EXPECT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 0) << full;
    return std::stol(counted);
  }
  // The next start of the program: one whole-pack run, its view.
  JsonValue next_run() {
    restart();
    return ok(call("install_all"));
  }
  // Every add-on of the pack written and recorded as its offered release, its row up
  // to date, no install left half done.
  void expect_written_and_recorded(const JsonValue& view, const std::string& label) {
    EXPECT_EQ(text_of(view, "state"), "up_to_date") << label << ": " << json_write(view);
    const InstalledRecord record = read_installed_record(game());
    for (std::size_t i = 0; i < groups_.size(); ++i) {
      EXPECT_EQ(row_status(view, groups_[i].id), "up_to_date") << label << " " << groups_[i].id;
      for (const std::string& folder : groups_[i].folders) {
        EXPECT_TRUE(folder_is(folder, files_[i].files)) << label << " " << folder;
      }
      const InstalledAddon* entry = find_installed_entry(record, files_[i].project);
      EXPECT_TRUE(entry != nullptr && entry->file == files_[i].file) << label << " " << groups_[i].id;
    }
    EXPECT_EQ(record.size(), groups_.size()) << label;
    EXPECT_FALSE(intent_left()) << label;
  }
  fs::path setup_file() const { return dir_.path() / "setup.txt"; }
  // The files left in the download folder of the app-data folder.
  std::size_t downloads_left() const {
    const fs::path downloads = setup().app_data / "staging";
    if (!fs::exists(downloads)) return 0;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(downloads)) files += entry.is_directory() ? 0 : 1;
    return files;
  }
  // An intent, the kept Pack.lua text or a staging folder: what only a stopped run leaves.
  bool intent_left() const {
    for (const auto& entry : fs::directory_iterator(game() / ".brenmar-ui")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("installing-") || name == "removing.json" || name == "setup-before.json" ||
          name == "staging") {
        return true;
      }
    }
    return false;
  }

  // The player's own add-on and saved variables, which no run may touch.
  void plant_players_files() {
    players_ = files_of("MyOwnBars", "mine");
    for (const auto& [path, data] : players_) testing::write_file(addons() / path, data);
    testing::write_file(saved_variables(), "MyOwnBarsDB = {}\n");
  }
  fs::path saved_variables() const { return game() / "WTF" / "Account" / "ME" / "SavedVariables" / "MyOwnBars.lua"; }
  void expect_players_files(const std::string& label) const {
    EXPECT_TRUE(folder_is("MyOwnBars", players_)) << label;
    EXPECT_EQ(testing::read_file(saved_variables()), "MyOwnBarsDB = {}\n") << label;
  }

  // The files of AddOns/<folder>, relative to AddOns; none when it is not there.
  std::optional<FileSet> tree_of(const std::string& folder) const {
    if (!fs::is_directory(addons() / folder)) return std::nullopt;
    FileSet files;
    for (const auto& entry : fs::recursive_directory_iterator(addons() / folder)) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), addons()).generic_string()] = testing::read_file(entry.path());
      }
    }
    return files;
  }
  // The maker's main add-on and data add-on as they are now.
  struct OwnPair {
    std::optional<FileSet> main;
    std::optional<FileSet> data;
  };
  OwnPair own_pair() const { return {tree_of("BrenmarUI"), tree_of("BrenmarUI_Data")}; }
  // Each of the two is whole, and never of another setup than the other: the game never
  // runs the new main add-on with the old data add-on, nor the old with the new.
  void expect_own_pair_of_one_setup(const OwnPair& old_pair, const OwnPair& new_pair, bool both_there,
                                    const std::string& label) const {
    const OwnPair now = own_pair();
    const bool main_old = now.main == old_pair.main;
    const bool main_new = now.main == new_pair.main;
    const bool data_old = now.data == old_pair.data;
    const bool data_new = now.data == new_pair.data;
    EXPECT_TRUE(!now.main || main_old || main_new) << label << ": the main add-on is half written";
    EXPECT_TRUE(!now.data || data_old || data_new) << label << ": the data add-on is half written";
    EXPECT_FALSE(now.main && now.data && ((main_new && !data_new) || (main_old && !data_old)))
        << label << ": the main add-on and the data add-on are of two setups";
    if (both_there) {
      EXPECT_TRUE(now.main.has_value()) << label << ": BrenmarUI is missing";
      EXPECT_TRUE(now.data.has_value()) << label << ": BrenmarUI_Data is missing";
    }
  }
  // The service answers nothing the run needs.
  void service_down() const {
    service_->set_control(R"({"rules":[{"host":"api","pathPrefix":"/v1/","status":503,"json":{"error":"down"}}]})");
  }

  FileSet players_;
};

// One case of a kill table: the kill points of the runs killed one after the other
// (each the next start of the program after the one before), and what the player does
// between the last kill and the next run.
struct KillCase {
  std::vector<std::string> kills;
  std::function<void(KilledRun&)> then = nullptr;
};

// A kill at chosen file operations of an update run (a new setup, a new build of the
// maker's add-ons, new releases of both add-ons), and of the next runs that set it
// right: every add-on folder is whole (the old files or the new), the maker's two
// add-ons are never of two setups, a next run without the service already puts them
// back, and the next run with it brings every add-on up to date and asks for the
// setup once. The player's own files stay as they were.
TEST_F(KilledRun, KilledAtAnyPointOfAnUpdateLeavesWholeFoldersAndTheNextRunCompletes) {
  publish_first();
  plant_players_files();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  const std::vector<OfferedFile> old_files = files_;
  const OwnPair old_pair = own_pair();
  files_[0] = OfferedFile{11, 102, files_of("Alpha", "2.0"), {}, "v1.0"};
  files_[1] = OfferedFile{22, 202, merged(files_of("Beta", "2.0"), files_of("Beta_Options", "2.0")), {}, "v1.0"};
  new_setup_ = true;
  publish(groups_, files_);
  keep_pristine();
  const long operations = operations_of_a_whole_run();
  ASSERT_GT(operations, 20);
  const OwnPair new_pair = own_pair();
  ASSERT_NE(new_pair.main, old_pair.main);
  ASSERT_NE(new_pair.data, old_pair.data);

  std::vector<KillCase> cases;
  // Points inside the run whatever was staged by each add-on's turn (add-ons staged by
  // then are written together, in fewer operations).
  for (int point = 1; point <= 8; ++point) cases.push_back({{std::to_string(operations * point / 10)}});
  // The maker's two add-ons go aside, then their new folders come in, as one step.
  for (int offset = 0; offset <= 3; ++offset) cases.push_back({{"rename:BrenmarUI:" + std::to_string(offset)}});
  // Beta's two folders go aside, then its two new ones come in, then the record.
  for (int offset = 0; offset <= 5; ++offset) cases.push_back({{"rename:Beta:" + std::to_string(offset)}});
  // Inside the writes of the intents and of the record.
  for (int offset = 0; offset <= 5; ++offset) {
    const std::string at = std::to_string(offset);
    cases.push_back({{"create_file:installing-brenmar.json.part*:" + at}});
    cases.push_back({{"create_file:installing-group-*:" + at}});
    cases.push_back({{"rename:Beta>create_file:installed.json.part*:" + at}});
  }
  // Inside the work ahead (Beta is downloaded and extracted while Alpha is written), and
  // the next run killed at the same step of its own work ahead.
  cases.push_back({{"create_file:22-202.zip:0", "create_file:22-202.zip:0"}});
  cases.push_back({{"create_file:Beta_Options.toc:0", "create_file:Beta_Options.toc:0"}});
  // The next run is killed too while it sets the stopped one right, again and again.
  cases.push_back({{"rename:Beta:3", "rename:Beta:0", "rename:Beta:1", "rename:Beta_Options:0"}});
  cases.push_back({{"rename:BrenmarUI:3", "rename:BrenmarUI:1", "rename:BrenmarUI_Data:0"}});
  cases.push_back({{"rename:Beta:3", "3", "5", "7", "9", "12"}});
  cases.push_back({{"rename:Beta:3", "remove_file:installing-group-*:0"}});
  // Stopped between Beta's two new folders, then the player deletes the backups.
  cases.push_back({{"rename:Beta:3"}, [](KilledRun& t) { fs::remove_all(t.game() / ".brenmar-ui" / "backups"); }});
  cases.push_back({{"rename:BrenmarUI:3"}, [](KilledRun& t) { fs::remove_all(t.game() / ".brenmar-ui" / "backups"); }});

  for (const KillCase& c : cases) {
    std::string label;
    for (const std::string& kill : c.kills) label += (label.empty() ? "" : ", then ") + kill;
    restore_pristine();
    for (const std::string& kill_at : c.kills) {
      const int status = run_child(kill_at);
      ASSERT_TRUE(killed(status) || (WIFEXITED(status) && kill_at != c.kills.front())) << label;
      for (const auto& [folder, before, after] : std::vector<std::tuple<std::string, FileSet, FileSet>>{
               {"Alpha", old_files[0].files, files_[0].files},
               {"Beta", old_files[1].files, files_[1].files},
               {"Beta_Options", old_files[1].files, files_[1].files}}) {
        const bool aside = !fs::exists(addons() / folder) && backed_up_whole(folder, before);
        EXPECT_TRUE(folder_is(folder, before) || folder_is(folder, after) || aside) << folder << " after " << label;
      }
      expect_own_pair_of_one_setup(old_pair, new_pair, false, label);
      expect_players_files(label);
    }
    if (c.then) c.then(*this);
    if (!c.then) {
      // Without the service the next run fails, but what the stop left is set right.
      service_down();
      restart();
      EXPECT_FALSE(error_code(call("install_all")).empty()) << label;
      expect_own_pair_of_one_setup(old_pair, new_pair, true, label + ", then a run without the service");
      publish(groups_, files_);
    }
    const JsonValue view = next_run();
    expect_written_and_recorded(view, "after " + label);
    EXPECT_EQ(own_pair().main, new_pair.main) << label;
    EXPECT_EQ(own_pair().data, new_pair.data) << label;
    EXPECT_TRUE(setup_asked(view)) << label;
    EXPECT_EQ(downloads_left(), 0u) << label;
    expect_players_files(label);
    dispatcher_.reset();
    core_.reset();
  }
}

// A run that installs a new setup, stopped as its answer goes to the page: before the
// answer is handed over, or right after, on either side of forgetting the Pack.lua the
// run started from. The setup question reaches the page at least once: in the answer
// handed over, or else in the next run's.
TEST_F(KilledRun, TheSetupQuestionOutlivesAStopBeforeItsAnswerIsHandedOver) {
  publish_first();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  new_setup_ = true;
  publish(groups_, files_);
  keep_pristine();
  struct Point {
    std::string kill_at;
    std::string command;
    std::string where;
  };
  const std::vector<Point> points = {
      {"0", "answer-lost", "as the answer is handed over"},
      {"remove_file:setup-before.json:0", "answer", "before the kept Pack.lua is forgotten"},
      {"remove_file:setup-before.json>sync_folder:.brenmar-ui:0", "answer", "right after it is forgotten"},
  };
  for (const Point& p : points) {
    const std::string label = p.kill_at + " (" + p.where + ")";
    restore_pristine();
    std::string out;
    ASSERT_TRUE(killed(run_child(p.kill_at, &out, p.command))) << label;
    const std::string first_line = out.substr(0, out.find('\n'));
    const bool handed_with_setup = !first_line.empty() && setup_asked(ok(parse(first_line)));
    const JsonValue view = next_run();
    expect_written_and_recorded(view, "after a stop " + label);
    EXPECT_TRUE(handed_with_setup || setup_asked(view)) << label << ": the setup question was lost";
    dispatcher_.reset();
    core_.reset();
  }
}

// A kill on either side of the moves and of the record write of a first install of
// eight add-ons: the next run writes and records every one of them, asks for the setup,
// and the user's own add-on and saved variables are left as they were.
TEST_F(KilledRun, KilledDuringAFirstInstallTheNextRunWritesAndRecordsEveryAddon) {
  for (std::uint64_t i = 0; i < 8; ++i) {
    const std::string name =
        std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel"}[i];
    const std::uint64_t project = 41 + i;
    if (name == "Delta") {
      groups_.push_back(group(name, project, {"Delta", "Delta_Options"}));
      files_.push_back(OfferedFile{
          project, project * 10, merged(files_of("Delta", "1"), files_of("Delta_Options", "1")), {}, "v1.0"});
    } else {
      groups_.push_back(group(name, project));
      files_.push_back(OfferedFile{project, project * 10, files_of(name, "1"), {}, "v1.0"});
    }
  }
  publish(groups_, files_);
  plant_players_files();
  keep_pristine();
  ASSERT_GT(operations_of_a_whole_run(), 20);

  struct Point {
    std::string kill_at;
    std::string where;
    std::size_t addon;  // the add-on of the pack the point is in
    bool moved;         // all its folders are in AddOns when the program dies
    bool recorded;      // and its entry is in the record
  };
  const std::vector<Point> points = {
      {"rename:BrenmarUI:1", "between the maker's main add-on and its data add-on", 0, false, false},
      {"sync_folder:Delta:0", "before Delta's intent", 3, false, false},
      {"sync_folder:Delta>create_file:installing-group-*:2", "inside an intent write after Delta is staged", 3, false,
       false},
      {"sync_folder:Delta>rename_over:installing-group-*:1", "right after an intent, Delta staged", 3, false, false},
      {"rename:Delta:0", "after the intent, before the move", 3, false, false},
      {"rename:Delta_Options:0", "between Delta's two folders", 3, false, false},
      {"rename:Delta_Options:1", "after the move, before the record", 3, true, false},
      {"rename:Delta_Options>create_file:installed.json.part*:1", "inside the record write", 3, true, false},
      {"rename:Delta_Options>rename_over:installed.json.part*:0", "before the record's rename", 3, true, false},
      {"rename:Delta_Options>rename_over:installed.json.part*:1", "right after the record's rename", 3, true, true},
      {"rename:Delta_Options>remove_file:installing-group-*:0", "after the record, before the intent goes", 3, true,
       true},
      {"rename:Delta_Options>remove_file:installing-group-*:1", "after the intent went", 3, true, true},
      {"create_file:Hotel.toc:0", "while Hotel is extracted ahead of an earlier add-on's write", 7, false, false},
      {"rename:Golf:0", "before Golf's move", 6, false, false},
      {"rename:Golf:1", "after Golf's move, before the record", 6, true, false},
      {"rename:Golf>remove_file:installing-group-*:0", "after Golf's record", 6, true, true},
      // Inside the work ahead: a download, an extraction, and staged folders waiting.
      {"create_file:47-470.zip:0", "as Golf's download ahead begins", 6, false, false},
      {"create_file:47-470.zip>create_file:Golf.toc:0", "as Golf's downloaded archive is extracted ahead", 6, false,
       false},
      {"create_file:Hotel.toc>rename:*:0", "with Hotel staged while an earlier add-on's folders move", 7, false, false},
      {"create_file:Hotel.toc>rename_over:installed.json.part*:0",
       "with Hotel staged while an earlier add-on is recorded", 7, false, false},
  };
  for (const Point& p : points) {
    const std::string label = p.kill_at + " (" + p.where + ")";
    restore_pristine();
    ASSERT_TRUE(killed(run_child(p.kill_at))) << label;
    const PackAddonGroup& at = groups_[p.addon];
    if (p.moved) {
      for (const std::string& folder : at.folders) EXPECT_TRUE(folder_is(folder, files_[p.addon].files)) << label;
    }
    EXPECT_EQ(find_installed_entry(read_installed_record(game()), at.curseforge_project.value()) != nullptr, p.recorded)
        << label;
    for (std::size_t i = 0; i < groups_.size(); ++i) {
      for (const std::string& folder : groups_[i].folders) {
        EXPECT_TRUE(!fs::exists(addons() / folder) || folder_is(folder, files_[i].files)) << label << " " << folder;
      }
    }
    const JsonValue view = next_run();
    expect_written_and_recorded(view, "after a kill at " + label);
    EXPECT_TRUE(setup_asked(view)) << label;
    EXPECT_EQ(downloads_left(), 0u) << label;
    expect_players_files(label);
    dispatcher_.reset();
    core_.reset();
  }
}

// A kill at chosen file operations of an uninstall of a two-folder add-on: the next
// whole-pack run never puts it back, and never leaves half of it. Once the uninstall is
// written down, the next run finishes it: unticked, both folders in a backup, whole,
// and no record of it. Before that, the add-on stays as it was, ticked.
TEST_F(KilledRun, KilledDuringAnUninstallTheNextRunFinishesItAndNeverPutsItBack) {
  publish_first();
  plant_players_files();
  ASSERT_FALSE(ok(call("install_all")).is_null());
  keep_pristine();
  const long operations = operations_of_a_whole_run("uninstall:Beta");
  ASSERT_GT(operations, 5);
  ASSERT_FALSE(fs::exists(addons() / "Beta"));

  struct Point {
    std::string kill_at;
    bool removed;  // the uninstall is written down when the program dies
  };
  std::vector<Point> points;
  for (int point = 1; point <= 9; ++point) points.push_back({std::to_string(operations * point / 10), false});
  for (int offset = 0; offset <= 5; ++offset) {
    // The intent is in place once its rename is done (offset 5 is the folder's flush).
    points.push_back({"create_file:removing.json.part*:" + std::to_string(offset), offset == 5});
    points.push_back({"rename:Beta>create_file:installed.json.part*:" + std::to_string(offset), true});
  }
  for (int offset = 0; offset <= 2; ++offset) points.push_back({"rename:Beta:" + std::to_string(offset), true});
  points.push_back({"remove_file:removing.json:0", true});
  points.push_back({"remove_file:removing.json:1", true});
  const FileSet beta = files_[1].files;
  for (const Point& p : points) {
    restore_pristine();
    ASSERT_TRUE(killed(run_child(p.kill_at, nullptr, "uninstall:Beta"))) << p.kill_at;
    const JsonValue view = next_run();
    const std::string status = row_status(view, "Beta");
    const bool gone = !fs::exists(addons() / "Beta") && !fs::exists(addons() / "Beta_Options");
    if (p.removed || status == "not_managed") {
      EXPECT_EQ(status, "not_managed") << p.kill_at << ": " << json_write(view);
      EXPECT_TRUE(gone) << p.kill_at << ": the uninstall is finished";
      EXPECT_TRUE(backed_up_whole("Beta", beta) && backed_up_whole("Beta_Options", beta)) << p.kill_at;
      EXPECT_EQ(find_installed_entry(read_installed_record(game()), 22), nullptr) << p.kill_at;
    } else {
      EXPECT_EQ(status, "up_to_date") << p.kill_at << ": " << json_write(view);
      EXPECT_TRUE(folder_is("Beta", beta) && folder_is("Beta_Options", beta)) << p.kill_at;
    }
    EXPECT_EQ(row_status(view, "Alpha"), "up_to_date") << p.kill_at;
    EXPECT_TRUE(folder_is("Alpha", files_[0].files)) << p.kill_at;
    EXPECT_FALSE(intent_left()) << p.kill_at;
    expect_players_files(p.kill_at);
    dispatcher_.reset();
    core_.reset();
  }
}

}  // namespace
}  // namespace brenmar
