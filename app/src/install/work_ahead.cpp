#include "install/work_ahead.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include "addons/install_intent.h"
#include "curseforge/curseforge_requests.h"
#include "files/forwarding_file_ops.h"
#include "install/install_progress.h"

namespace brenmar {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// A job is counted at its archive and this many times it for the staged files (add-ons
// of Lua and XML deflate 3 to 5 times).
constexpr std::uint64_t kUnpackedEstimate = 4;

std::uint64_t estimate(const InstallableFile& release) {
  return release.size * (1 + kUnpackedEstimate);
}

bool disk_full(const StagedRelease& staged) {
  return staged.failure && staged.failure->kind == AddonWriteResult::Kind::CouldNotWrite &&
         staged.failure->failure.cause == WriteFailureKind::DiskFull;
}

// The file operations of one job: once the work ahead stops or the job is dropped,
// nothing more is made or written (ECANCELED), so that a download stops at its next
// piece and an extraction before its next entry; removals still pass.
class StoppableOps final : public ForwardingFileOps {
 public:
  StoppableOps(FileOps& to, const std::atomic<bool>& stopping, const std::atomic<bool>& dropped)
      : ForwardingFileOps(to), stopping_(stopping), dropped_(dropped) {}
  bool stopped() const { return stopping_.load() || dropped_.load(); }

  std::expected<void, int> make_folder(const std::filesystem::path& p) override {
    return unless_stopped([&] { return inner().make_folder(p); });
  }
  std::expected<void, int> rename_no_replace(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return unless_stopped([&] { return inner().rename_no_replace(a, b); });
  }
  std::expected<UniqueFd, int> create_file(const std::filesystem::path& p, CreateMode m) override {
    return unless_stopped([&] { return inner().create_file(p, m); });
  }
  std::expected<void, int> write(int fd, std::span<const std::uint8_t> b) override {
    return unless_stopped([&] { return inner().write(fd, b); });
  }
  std::expected<void, int> copy_file(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return unless_stopped([&] { return inner().copy_file(a, b); });
  }
  std::expected<void, int> rename_over(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return unless_stopped([&] { return inner().rename_over(a, b); });
  }
  std::expected<void, int> make_folder_in(const OpenFolder& f, std::string_view n) override {
    return unless_stopped([&] { return inner().make_folder_in(f, n); });
  }
  std::expected<void, int> rename_no_replace_in(const OpenFolder& a, std::string_view an, const OpenFolder& b,
                                                std::string_view bn) override {
    return unless_stopped([&] { return inner().rename_no_replace_in(a, an, b, bn); });
  }
  std::expected<void, int> copy_file_in(const OpenFolder& a, std::string_view an, const OpenFolder& b,
                                        std::string_view bn) override {
    return unless_stopped([&] { return inner().copy_file_in(a, an, b, bn); });
  }
  std::expected<UniqueFd, int> create_file_in(const OpenFolder& f, std::string_view n, CreateMode m) override {
    return unless_stopped([&] { return inner().create_file_in(f, n, m); });
  }
  std::expected<void, int> rename_over_in(const OpenFolder& f, std::string_view a, std::string_view b) override {
    return unless_stopped([&] { return inner().rename_over_in(f, a, b); });
  }

 private:
  // What `call` gives, unless the job is stopped: ECANCELED then, and nothing called.
  template <typename Call>
  auto unless_stopped(const Call& call) -> decltype(call()) {
    if (stopped()) return std::unexpected(ECANCELED);
    return call();
  }

  const std::atomic<bool>& stopping_;
  const std::atomic<bool>& dropped_;
};

}  // namespace

struct WorkAhead::Job {
  AheadRow row;
  std::size_t index = 0;
  std::size_t after = kNone;  // the job of the same project before it
  State state = State::Waiting;
  bool removing = false;  // its files are being removed
  bool shown = false;     // the row being written
  bool released = false;  // written or refused: never staged again
  bool again = false;     // dropped to be staged again later
  bool alone = false;     // staged while no other job held files
  // Which step it is at while running.
  Step step = Step::Download;
  std::atomic<bool> dropped{false};
  std::uint64_t received = 0;
  std::uint64_t counted = 0;  // in counted_
  StagedRelease staged;
  std::exception_ptr thrown;
};

WorkAhead::WorkAhead(Core& core, const GameFlavor& flavor, const ArchiveInstallContext& context,
                     const std::expected<OpenFolder, FolderError>& staging, std::vector<AheadRow> rows)
    : core_(core), flavor_(flavor), context_(context), staging_(staging) {
  std::map<std::uint64_t, std::size_t> last_of_project;
  std::size_t ahead = 0;
  jobs_.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto job = std::make_unique<Job>();
    job->row = std::move(rows[i]);
    job->index = i;
    const auto [at, first] = last_of_project.try_emplace(job->row.project, i);
    if (!first) job->after = std::exchange(at->second, i);
    ahead += job->row.ahead ? 1 : 0;
    jobs_.push_back(std::move(job));
  }
  // Jobs no worker takes are staged at their turn on the writer's thread.
  try {
    // One for each download and each extraction that may run, and one for the row
    // being written.
    const std::size_t workers = std::min(2 * kAheadAtOnce + 1, ahead);
    threads_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
      {
        std::lock_guard lock(mutex_);
        ++workers_;
      }
      try {
        threads_.emplace_back([this] { serve(); });
      } catch (...) {
        std::lock_guard lock(mutex_);
        --workers_;
        throw;
      }
    }
  } catch (const std::exception&) {
  }
}

WorkAhead::~WorkAhead() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_.notify_all();
  // What ended or waits for its extraction goes now and what runs goes as it stops, on
  // its worker.
  const auto remove_ended = [&] {
    for (const std::unique_ptr<Job>& job : jobs_) {
      if (job->state == State::Running && job->step == Step::Downloaded) job->state = State::Ended;
      if (job->state == State::Ended && !job->removing) remove_files(lock, *job, State::Gone);
    }
  };
  remove_ended();
  lock.unlock();
  threads_.clear();  // joins
  lock.lock();
  remove_ended();
}

void WorkAhead::show(std::size_t index, InstallProgressState progress) {
  std::lock_guard lock(mutex_);
  Job& job = *jobs_[index];
  job.shown = true;
  progress.bytes_done = job.received;
  set_progress(core_, std::move(progress));
}

StagedRelease WorkAhead::take(std::size_t index) {
  std::unique_lock lock(mutex_);
  turn_ = index;
  Job& job = *jobs_[index];
  work_.notify_all();
  // Both rows of one project stage into the same archive and folder.
  ended_.wait(lock, [&] { return job.after == kNone || jobs_[job.after]->state == State::Gone; });
  // A worker takes a job staged ahead, so that the run's own thread takes the same
  // steps every time; the writer stages it itself only when no worker will.
  ended_.wait(lock, [&] { return job.state != State::Waiting || !job.row.ahead || workers_ == 0; });
  if (job.state == State::Waiting) run_here(lock, job);
  ended_.wait(lock, [&] { return job.state == State::Ended; });
  if (disk_full(job.staged) && !job.alone) stage_alone(lock, job);
  if (job.thrown) std::rethrow_exception(job.thrown);
  return std::move(job.staged);
}

bool WorkAhead::ready(std::size_t index) {
  std::lock_guard lock(mutex_);
  const Job& job = *jobs_[index];
  return job.state == State::Ended && !job.removing && !job.thrown && !(disk_full(job.staged) && !job.alone) &&
         (job.after == kNone || jobs_[job.after]->state == State::Gone);
}

void WorkAhead::release(std::size_t index) {
  std::unique_lock lock(mutex_);
  Job& job = *jobs_[index];
  job.shown = false;
  job.released = true;
  turn_ = index + 1;
  held_ = false;
  if (job.state == State::Waiting) {
    job.state = State::Gone;
  } else if (job.state == State::Running && job.step != Step::Downloaded) {
    job.dropped = true;  // its worker removes what it made
  } else if (job.state == State::Running || (job.state == State::Ended && !job.removing)) {
    job.state = State::Ended;
    remove_files(lock, job, State::Gone);
  }
  lock.unlock();
  work_.notify_all();
  ended_.notify_all();
}

void WorkAhead::serve() {
  std::unique_lock lock(mutex_);
  while (true) {
    Task task;
    work_.wait(lock, [&] { return stopping_ || (task = next_task()).job != nullptr || nothing_to_start(); });
    if (stopping_ || task.job == nullptr) {
      --workers_;
      ended_.notify_all();
      return;
    }
    Job& job = *task.job;
    if (task.step == Step::Download) start(job);
    job.step = task.step;
    std::size_t& running = task.step == Step::Download ? downloading_ : extracting_;
    ++running;
    ended_.notify_all();
    lock.unlock();
    run(job, task.step);
    lock.lock();
    --running;
    if (task.step == Step::Download) {
      downloaded(lock, job);
    } else {
      ended(lock, job);
    }
  }
}

// The earliest extraction that may run, else the next download that may start; the
// row being written goes past either limit.
WorkAhead::Task WorkAhead::next_task() {
  for (const std::unique_ptr<Job>& job : jobs_) {
    if (job->state != State::Running || job->step != Step::Downloaded) continue;
    if (extracting_ < kAheadAtOnce || job->index == turn_) return {job.get(), Step::Extract};
    break;
  }
  if (held_) return {};
  for (std::size_t i = turn_; i < jobs_.size(); ++i) {
    Job& job = *jobs_[i];
    if (job.state != State::Waiting || !job.row.ahead || job.released) continue;
    // In plan order: the first job that may start decides.
    if (job.after != kNone && jobs_[job.after]->state != State::Gone) return {};
    if (downloading_ >= kAheadAtOnce && job.index != turn_) return {};
    return fits(job) ? Task{&job, Step::Download} : Task{};
  }
  return {};
}

bool WorkAhead::fits(const Job& job) const {
  if (job.index == turn_) return true;
  const std::uint64_t more = estimate(job.row.release);
  if (counted_ + more > kAheadBytes) return false;
  // What the running jobs may still write is not yet taken from the free space.
  std::uint64_t pending = more;
  for (const std::unique_ptr<Job>& other : jobs_) {
    if (other->state == State::Running) pending += other->counted;
  }
  for (const std::filesystem::path* folder : {&context_.download_folder, staging_ ? &staging_->path() : nullptr}) {
    if (folder == nullptr) continue;
    const auto free = context_.ops.free_bytes(*folder);
    if (free && *free < pending) return false;
  }
  return true;
}

bool WorkAhead::nothing_to_start() const {
  const bool extraction = std::any_of(jobs_.begin(), jobs_.end(), [](const std::unique_ptr<Job>& job) {
    return job->state == State::Running && job->step == Step::Downloaded;
  });
  return !extraction && std::none_of(jobs_.begin() + static_cast<std::ptrdiff_t>(std::min(turn_, jobs_.size())),
                                     jobs_.end(), [](const std::unique_ptr<Job>& job) {
                                       return job->state == State::Waiting && job->row.ahead && !job->released;
                                     });
}

void WorkAhead::start(Job& job) {
  // Alone: no other job holds files now, nor starts before it ends.
  for (const std::unique_ptr<Job>& other : jobs_) {
    if (other->state == State::Running) other->alone = false;
  }
  job.alone = counted_ == 0;
  job.state = State::Running;
  job.step = Step::Download;
  job.counted = estimate(job.row.release);
  counted_ += job.counted;
}

void WorkAhead::run(Job& job, Step step) {
  try {
    StoppableOps ops(context_.ops, stopping_, job.dropped);
    const ArchiveInstallContext context{context_.game, context_.download_folder, context_.rules, ops, context_.now_ms};
    const ArchiveFetch fetch = [&](std::uint64_t project, std::uint64_t file, ByteSink& sink) {
      return fetch_curseforge_file(core_.session, flavor_, project, file, sink, [&](std::uint64_t bytes) {
        std::lock_guard lock(mutex_);
        job.received += bytes;
        if (job.shown) DownloadProgress{core_}(bytes);
      });
    };
    const AddonWriteResult stopped = AddonWriteResult::could_not_write({WriteFailureKind::Unknown, ECANCELED, true});
    if (ops.stopped()) {
      job.staged.failure = stopped;
      return;
    }
    if (step == Step::Download) {
      job.staged = download_release(context, job.row.project, job.row.release, fetch);
      return;
    }
    extract_release(context, staging_, job.row.project, job.row.release, job.staged);
  } catch (...) {
    // Raised on the writer's thread when the row's turn comes, as if staged there.
    job.thrown = std::current_exception();
  }
}

// A download ended: its extraction waits for a worker, unless there is nothing to
// extract or the job was dropped meanwhile.
void WorkAhead::downloaded(std::unique_lock<std::mutex>& lock, Job& job) {
  if (job.thrown || job.staged.failure || job.dropped || stopping_) return ended(lock, job);
  job.step = Step::Downloaded;
  work_.notify_all();
}

void WorkAhead::ended(std::unique_lock<std::mutex>& lock, Job& job) {
  job.state = State::Ended;
  if (job.released || stopping_) {
    remove_files(lock, job, State::Gone);
  } else if (job.again) {
    remove_files(lock, job, State::Waiting);
  }
  ended_.notify_all();
  work_.notify_all();
}

void WorkAhead::remove_files(std::unique_lock<std::mutex>& lock, Job& job, State after) {
  job.removing = true;
  const std::filesystem::path extraction = job.staged.extraction;
  const std::filesystem::path archive =
      release_archive_path(context_.download_folder, job.row.project, job.row.release.file);
  lock.unlock();
  // A stuck install's staged copy stays for its finish.
  if (!extraction.empty() && staging_ && !install_intent_pending(context_.game.path(), job.row.project)) {
    (void)context_.ops.remove_tree_in(*staging_, extraction.filename().native());
  }
  (void)context_.ops.remove_file(archive);
  lock.lock();
  job.removing = false;
  counted_ -= job.counted;
  job.counted = 0;
  // Released meanwhile: never staged again.
  job.state = job.released ? State::Gone : after;
  if (job.state == State::Waiting) {
    job.staged = StagedRelease{};
    job.thrown = nullptr;
    job.received = 0;
    job.again = false;
    job.dropped = false;
  }
  ended_.notify_all();
  work_.notify_all();
}

void WorkAhead::run_here(std::unique_lock<std::mutex>& lock, Job& job) {
  start(job);
  lock.unlock();
  run(job, Step::Download);
  if (!job.thrown && !job.staged.failure) run(job, Step::Extract);
  lock.lock();
  job.state = State::Ended;
}

void WorkAhead::stage_alone(std::unique_lock<std::mutex>& lock, Job& job) {
  held_ = true;
  const auto later = [&](auto&& each) {
    for (std::size_t i = job.index + 1; i < jobs_.size(); ++i) each(*jobs_[i]);
  };
  later([](Job& other) {
    if (other.state == State::Running && other.step == Step::Downloaded) {
      other.state = State::Ended;  // removed below
    } else if (other.state == State::Running) {
      other.again = true;
      other.dropped = true;
    }
  });
  // Earlier rows dropped while running end too.
  ended_.wait(lock, [&] {
    return std::none_of(jobs_.begin(), jobs_.end(), [&](const std::unique_ptr<Job>& other) {
      return other.get() != &job && (other->state == State::Running || other->removing);
    });
  });
  later([&](Job& other) {
    if (other.state == State::Ended) remove_files(lock, other, State::Waiting);
  });
  remove_files(lock, job, State::Waiting);
  if (job.shown) {
    auto slot = core_.progress_slot.lock();
    if (slot->has_value()) (*slot)->bytes_done = 0;
  }
  run_here(lock, job);
}

}  // namespace brenmar
