// The work ahead of the write loop: the planned add-ons after the one being written
// are downloaded, checked and extracted into staging while it is written.
//
// A job is one add-on's staging in two steps: its download into the download folder,
// then its extraction into staging/<project>. Downloads start in plan order, while
// fewer than kAheadAtOnce run and only while the job fits: the archives and staged
// files of the jobs not yet released within kAheadBytes and within the free space the
// download and staging file systems report. A job whose download ended waits for one
// of at most kAheadAtOnce extractions at once, the earliest row first. The steps of
// the row being written are never held back: it fits, and a step of its own runs
// past either limit. Workers take whichever step may run next; there is one for each
// download and each extraction that may run, and one for the row being written. Two
// jobs of one project (they share the archive's name and the extraction folder) run
// one after the other: the later one starts once every file of the earlier one is
// gone.
//
// The writer, in plan order, shows a job (the progress slot names its row with the
// bytes received so far; later pieces add to it as they arrive), takes its result
// (the jobs after it that are ready too, to write them together)
// (waiting until it ended, or running it on its own thread when no worker will: a row
// not staged ahead, or no worker left)
// and releases it once written or refused. Releasing removes the job's archive and
// extraction folder; releasing a job that has not ended drops it: a running step
// stops at its next file and removes what it made, a download waiting for its
// extraction goes at once, a waiting job never starts. A job owns its files; they are
// removed in one place.
//
// A disk-full failure made while other jobs held files is no final answer: at its
// turn the writer holds the work ahead, drops the later jobs' files (they are staged
// again later) and stages the row again alone. Only a failure made alone is kept.
//
// Stopping (the destructor, on every path of the loop, a throw included) sets one
// flag that every worker checks after each wait, between the download and the
// extraction and before each file it makes: no work starts after it. The destructor
// joins the workers and removes whatever a job left. A worker that cannot be started
// leaves its jobs to the others, or to the writer's thread when none is left. A
// failure or a throw of a job is its own result, raised on the writer's thread when
// the job is taken.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "addons/install_archive.h"
#include "game/flavor.h"
#include "state/core.h"
#include "state/install_progress_state.h"

namespace brenmar {

// How many downloads and how many extractions run at once ahead of the add-on being
// written, and how much disk their archives and staged files may take in all.
inline constexpr std::size_t kAheadAtOnce = 6;
inline constexpr std::uint64_t kAheadBytes = 512ULL << 20;

// One planned add-on with a file to stage. `ahead`: the checks that need no download
// passed, so it may be staged before its turn.
struct AheadRow {
  std::uint64_t project = 0;
  InstallableFile release;
  bool ahead = true;
};

class WorkAhead {
 public:
  WorkAhead(Core& core, const GameFlavor& flavor, const ArchiveInstallContext& context,
            const std::expected<OpenFolder, FolderError>& staging, std::vector<AheadRow> rows);
  ~WorkAhead();
  WorkAhead(const WorkAhead&) = delete;
  WorkAhead& operator=(const WorkAhead&) = delete;

  // Job `index` is the row being written: the slot shows `progress` with the bytes its
  // download received so far.
  void show(std::size_t index, InstallProgressState progress);

  // The staged release of job `index`, once it ended; a throw of the job is raised here.
  StagedRelease take(std::size_t index);

  // Whether take(index) would give a result at once, and one that is final: the job
  // ended without a throw and without a disk-full failure that would be staged again.
  bool ready(std::size_t index);

  // Job `index` is written or refused: its files go, and a job not ended is dropped.
  void release(std::size_t index);

 private:
  struct Job;
  enum class State : std::uint8_t { Waiting, Running, Ended, Gone };
  // Where a running job is: downloading, waiting for its extraction, extracting.
  enum class Step : std::uint8_t { Download, Downloaded, Extract };
  struct Task {
    Job* job = nullptr;
    Step step = Step::Download;
  };

  void serve();
  Task next_task();
  bool fits(const Job& job) const;
  bool nothing_to_start() const;
  void start(Job& job);
  void run(Job& job, Step step);
  void downloaded(std::unique_lock<std::mutex>& lock, Job& job);
  void ended(std::unique_lock<std::mutex>& lock, Job& job);
  void remove_files(std::unique_lock<std::mutex>& lock, Job& job, State after);
  void run_here(std::unique_lock<std::mutex>& lock, Job& job);
  void stage_alone(std::unique_lock<std::mutex>& lock, Job& job);

  Core& core_;
  const GameFlavor& flavor_;
  const ArchiveInstallContext& context_;
  const std::expected<OpenFolder, FolderError>& staging_;  // the run's staging, held open
  std::vector<std::unique_ptr<Job>> jobs_;
  std::mutex mutex_;
  std::condition_variable work_;   // a job may start, or the work ahead stops
  std::condition_variable ended_;  // a job ended, or its files are gone
  std::atomic<bool> stopping_{false};
  bool held_ = false;            // the writer stages a row alone
  std::size_t turn_ = 0;         // the row being written; jobs before it are released
  std::size_t downloading_ = 0;  // downloads running on workers
  std::size_t extracting_ = 0;   // extractions running on workers
  std::size_t workers_ = 0;      // workers not yet ended
  std::uint64_t counted_ = 0;    // bytes of the jobs holding or making files
  std::vector<std::jthread> threads_;
};

}  // namespace brenmar
