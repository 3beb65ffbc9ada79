#include "install/install_write_loop.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "addons/install_archive.h"
#include "addons/staging_cleanup.h"
#include "addons/work_folder.h"
#include "curseforge/curseforge_requests.h"
#include "errors/error_code.h"
#include "files/files.h"
#include "game/addon_folder_facts.h"
#include "install/install_progress.h"
#include "settings/settings_accessors.h"

namespace brenmar {
namespace {

using Kind = AddonWriteResult::Kind;

bool kept_status(AddonDiskState status) {
  return status == AddonDiskState::Missing || status == AddonDiskState::Unchecked ||
         status == AddonDiskState::UpdateAvailable;
}

bool any_wago_id(AddonFolderFacts& facts, const PackAddonGroup& entry) {
  return std::any_of(entry.folders.begin(), entry.folders.end(),
                     [&](const std::string& folder) { return facts.has_wago_id(folder); });
}

bool manager_able(ManagerKind kind, AddonFolderFacts& facts, const PackAddonGroup& entry) {
  switch (kind) {
    case ManagerKind::CurseForge:
    case ManagerKind::WowUpCf:
      return entry.curseforge_project.has_value();
    case ManagerKind::WowUp:
      return any_wago_id(facts, entry);
    case ManagerKind::Wago:
      return false;
  }
  return false;
}

bool is_able(const std::vector<ManagerKind>& able, ManagerKind kind) {
  for (ManagerKind k : able) {
    if (k == kind) return true;
  }
  return false;
}

// How many downloads, and how many extractions, run at once ahead of the add-on being
// written, and how much disk their archives and staged files may take in all.
constexpr std::size_t kAheadAtOnce = 6;
constexpr std::uint64_t kAheadBytes = 512ULL << 20;
// An extraction is counted at this many times its archive until its files are known
// (add-ons of Lua and XML deflate 3 to 5 times).
constexpr std::uint64_t kUnpackedEstimate = 4;

// Archives a stopped run left in the download folder.
void remove_downloads(const std::filesystem::path& folder, FileOps& ops) {
  auto entries = list_folder(folder);
  if (!entries) return;
  for (const FolderEntry& entry : *entries) {
    if (entry.type == EntryType::File && entry.name.ends_with(".zip")) (void)ops.remove_file(folder / entry.name);
  }
}

struct AheadAddon {
  std::uint64_t project = 0;
  InstallableFile release;
};

// The staging of the planned add-ons ahead of the writes, on threads of its own: the
// downloads in plan order, at most kAheadAtOnce at once, and the extractions (with
// their checks and hashing) of the downloaded ones, lowest first, at most kAheadAtOnce
// at once; archives and staged files together within kAheadBytes, except for the add-on
// the loop waits for. Each download counts its own bytes; they reach the progress slot
// only while its add-on is the one being written. What an add-on left goes once it is
// written; when the loop ends, however it ends, every thread is stopped and joined
// and what is left is removed.
class WorkAhead {
 public:
  WorkAhead(Core& core, const GameFlavor& flavor, const ArchiveInstallContext& context,
            const std::expected<std::filesystem::path, FolderError>& staging, std::vector<AheadAddon> addons)
      : core_(core), flavor_(flavor), context_(context), staging_(staging), jobs_(addons.size()) {
    std::map<std::uint64_t, std::size_t> last_of_project;
    for (std::size_t i = 0; i < addons.size(); ++i) {
      jobs_[i].addon = std::move(addons[i]);
      // Two rows of one project share the archive's name and the staging folder.
      const auto [at, first] = last_of_project.try_emplace(jobs_[i].addon.project, i);
      if (!first) jobs_[i].after = std::exchange(at->second, i);
    }
    const std::size_t threads = std::min(kAheadAtOnce, jobs_.size());
    threads_.reserve(2 * threads);
    for (std::size_t i = 0; i < threads; ++i) {
      threads_.emplace_back([this](std::stop_token stop) { serve(stop, Stage::Download); });
      threads_.emplace_back([this](std::stop_token stop) { serve(stop, Stage::Extract); });
    }
  }

  ~WorkAhead() {
    for (std::jthread& thread : threads_) thread.request_stop();
    wake_.notify_all();
    threads_.clear();  // joins
    for (const Job& job : jobs_) remove_files(job);
  }
  WorkAhead(const WorkAhead&) = delete;
  WorkAhead& operator=(const WorkAhead&) = delete;

  // Makes job `index` the one being written: the slot shows `progress` with the bytes
  // its download has received so far.
  void show(std::size_t index, InstallProgressState progress) {
    std::lock_guard lock(mutex_);
    Job& job = jobs_[index];
    job.shown = true;
    progress.bytes_done = job.received;
    set_progress(core_, std::move(progress));
  }

  // The staged release of job `index`, once its staging ended.
  StagedRelease take(std::size_t index) {
    std::unique_lock lock(mutex_);
    Job& job = jobs_[index];
    done_.wait(lock, [&] { return job.state == State::Finished; });
    if (job.thrown) std::rethrow_exception(job.thrown);
    return std::move(job.staged);
  }

  // Job `index` is written (or was refused before its download): what it left goes.
  void discard(std::size_t index) {
    std::unique_lock lock(mutex_);
    Job& job = jobs_[index];
    job.shown = false;
    if (job.state == State::Waiting) job.state = State::Finished;  // never started
    done_.wait(lock, [&] { return job.state == State::Finished; });
    bytes_ -= job.bytes;
    job.bytes = 0;
    written_ = index + 1;
    lock.unlock();
    remove_files(job);
    wake_.notify_all();
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  enum class Stage : std::uint8_t { Download, Extract };
  enum class State : std::uint8_t { Waiting, Downloading, Downloaded, Extracting, Finished };

  struct Job {
    AheadAddon addon;
    State state = State::Waiting;
    bool shown = false;  // the add-on being written
    std::uint64_t received = 0;
    std::uint64_t bytes = 0;    // counted against kAheadBytes
    std::size_t after = kNone;  // the job of the same project before it, written first
    StagedRelease staged;
    std::exception_ptr thrown;
  };

  // Refuses every chunk once the loop ends, so that a download ahead stops.
  class StoppableSink final : public ByteSink {
   public:
    StoppableSink(ByteSink& to, std::stop_token stop) : to_(to), stop_(std::move(stop)) {}
    std::expected<void, IoError> write(std::span<const std::uint8_t> chunk) override {
      if (stop_.stop_requested()) return std::unexpected(IoError::from_errno(ECANCELED));
      return to_.write(chunk);
    }

   private:
    ByteSink& to_;
    std::stop_token stop_;
  };

  bool fits(std::size_t index, std::uint64_t more) const { return index == written_ || bytes_ + more <= kAheadBytes; }

  // The next job for a thread of `stage`, or none; under the lock.
  std::optional<std::size_t> next_job(Stage stage) {
    if (stage == Stage::Download) {
      while (next_download_ < jobs_.size() && jobs_[next_download_].state != State::Waiting) ++next_download_;
      if (next_download_ >= jobs_.size() || downloading_ >= kAheadAtOnce) return std::nullopt;
      if (const std::size_t after = jobs_[next_download_].after; after != kNone && after >= written_) {
        return std::nullopt;
      }
      if (!fits(next_download_, jobs_[next_download_].addon.release.size)) return std::nullopt;
      return next_download_;
    }
    if (extracting_ >= kAheadAtOnce) return std::nullopt;
    for (std::size_t i = written_; i < jobs_.size(); ++i) {
      if (jobs_[i].state == State::Downloaded) {
        if (!fits(i, jobs_[i].addon.release.size * kUnpackedEstimate)) return std::nullopt;
        return i;
      }
    }
    return std::nullopt;
  }

  bool stage_ended(Stage stage) const {
    if (stage == Stage::Download) return next_download_ >= jobs_.size();
    return std::all_of(jobs_.begin(), jobs_.end(),
                       [](const Job& j) { return j.state == State::Finished || j.state == State::Extracting; });
  }

  void serve(std::stop_token stop, Stage stage) {
    while (true) {
      std::unique_lock lock(mutex_);
      std::optional<std::size_t> index;
      const bool go = wake_.wait(lock, stop, [&] {
        index = next_job(stage);
        return index.has_value() || stage_ended(stage);
      });
      if (!go || !index) return;
      Job& job = jobs_[*index];
      const std::uint64_t more = job.addon.release.size * (stage == Stage::Download ? 1 : kUnpackedEstimate);
      job.bytes += more;
      bytes_ += more;
      if (stage == Stage::Download) {
        job.state = State::Downloading;
        ++downloading_;
      } else {
        job.state = State::Extracting;
        ++extracting_;
      }
      lock.unlock();

      run(job, stage, stop);

      lock.lock();
      if (stage == Stage::Download) {
        --downloading_;
        job.state = job.staged.failure || job.thrown ? State::Finished : State::Downloaded;
      } else {
        --extracting_;
        std::uint64_t staged_bytes = 0;
        for (const InstalledFile& file : job.staged.files) staged_bytes += file.size;
        bytes_ = bytes_ - job.bytes + staged_bytes;
        job.bytes = staged_bytes;
        job.state = State::Finished;
      }
      lock.unlock();
      done_.notify_all();
      wake_.notify_all();
    }
  }

  void run(Job& job, Stage stage, const std::stop_token& stop) {
    const ArchiveFetch fetch = [&](std::uint64_t project, std::uint64_t file, ByteSink& writer) {
      StoppableSink sink(writer, stop);
      return fetch_curseforge_file(core_.session, flavor_, project, file, sink, [&](std::uint64_t bytes) {
        std::lock_guard lock(mutex_);
        job.received += bytes;
        if (job.shown) DownloadProgress{core_}(bytes);
      });
    };
    try {
      if (stage == Stage::Download) {
        job.staged = download_release(context_, job.addon.project, job.addon.release, fetch);
      } else {
        extract_release(context_, staging_, job.addon.project, job.addon.release, job.staged);
      }
    } catch (...) {
      // Thrown again on the loop's thread when the add-on's turn comes, as if it had
      // been staged there.
      job.thrown = std::current_exception();
    }
  }

  // The archive and the extraction folder of a job, when they are there.
  void remove_files(const Job& job) {
    if (job.state == State::Waiting) return;
    if (!job.staged.extraction.empty()) (void)context_.ops.remove_tree(job.staged.extraction);
    (void)context_.ops.remove_file(context_.download_folder / (std::to_string(job.addon.project) + "-" +
                                                               std::to_string(job.addon.release.file) + ".zip"));
  }

  Core& core_;
  const GameFlavor& flavor_;
  const ArchiveInstallContext& context_;
  const std::expected<std::filesystem::path, FolderError>& staging_;
  std::vector<Job> jobs_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  std::size_t next_download_ = 0;
  std::size_t written_ = 0;  // jobs before it are written and discarded
  std::size_t downloading_ = 0;
  std::size_t extracting_ = 0;
  std::uint64_t bytes_ = 0;
  std::vector<std::jthread> threads_;
};

}  // namespace

std::vector<ManagerKind> able_managers(const AddonUpdaterSettings& updaters, AddonFolderFacts& facts,
                                       const PackAddonGroup& entry) {
  std::vector<ManagerKind> able;
  if (!facts.any_has_entries(entry.folders)) return able;
  for (const DetectedManager& manager : updaters.managers) {
    if (manager_able(manager.kind, facts, entry)) able.push_back(manager.kind);
  }
  return able;
}

Updater effective_updater(const AddonUpdaterSettings& updaters, AddonFolderFacts& facts, const PackAddonGroup& entry) {
  for (const AddonOverride& override_entry : updaters.overrides) {
    if (override_entry.key != entry.id) continue;
    if (override_entry.updater.is_program()) return Updater{};
    if (is_able(able_managers(updaters, facts, entry), *override_entry.updater.manager)) {
      return override_entry.updater;
    }
    return Updater{};
  }
  if (!updaters.general.is_program() && is_able(able_managers(updaters, facts, entry), *updaters.general.manager)) {
    return updaters.general;
  }
  return Updater{};
}

std::vector<PlannedAddon> planned_addons(std::span<const PackAddonGroup> entries, std::span<const AddonChoice> choices,
                                         const std::filesystem::path& game_folder, const InstalledRecord& record,
                                         const InstallFailureMap& failures, const LatestAnswer& latest,
                                         std::optional<std::string_view> only_key, bool force,
                                         const AddonUpdaterSettings& updaters) {
  AddonFolderFacts facts = AddonFolderFacts::of_game_folder(game_folder);
  std::vector<PlannedAddon> planned;
  for (const PackAddonGroup& entry : entries) {
    const bool chosen = addon_choice(choices, entry.id).chosen;
    const AddonDiskState status = evaluate_installed_addon(entry, chosen, facts, record, failures, latest);
    if (only_key.has_value() && (entry.id != *only_key || !entry.curseforge_project.has_value())) continue;
    if (!force && !kept_status(status)) continue;
    if (!force && !effective_updater(updaters, facts, entry).is_program()) continue;
    planned.push_back({&entry, status});
  }
  return planned;
}

std::expected<WriteLoopResult, CommandError> install_addons(Core& core, const GameFlavor& flavor,
                                                            GameFolderHandle& game, const Pack& pack,
                                                            std::optional<std::string_view> only_key, bool force) {
  ProgressSlotClear clear_progress(core);
  const std::filesystem::path& game_folder = game.path();
  WriteLoopResult result{false, true};
  // A record that cannot be read would judge every recorded add-on as the user's own.
  const auto read = read_installed_record_to_change(game_folder, core.session.file_name_rules(), *core.file_ops);
  if (!read.has_value()) return std::unexpected(error_message_for_code(folder_error_code(read.error())));
  const InstalledRecord& record = *read;
  const std::vector<AddonChoice> choices = flavor_addon_choices(core, flavor);
  InstallFailureMap failures;
  LatestAnswer latest;
  {
    auto failures_held = core.install_failures.lock();
    failures = *failures_held;
    latest = core.curseforge_latest.copy();
  }
  const AddonUpdaterSettings updaters = addon_updater_settings(core, flavor);
  const std::vector<PlannedAddon> plan =
      planned_addons(pack.groups, choices, game_folder, record, failures, latest, only_key, force, updaters);
  if (plan.empty()) return result;
  if (!core.app_data_folder.has_value()) return std::unexpected(command_error(ErrorCode::AppFolderFailed));

  const ArchiveInstallContext context{game, *core.app_data_folder / "staging", core.session.file_name_rules(),
                                      *core.file_ops, core_now_ms(core)};
  remove_downloads(context.download_folder, context.ops);
  const auto staging = shared_staging_folder(game_folder, context.rules, context.ops);
  // Goes after the work ahead has stopped: nothing staged outlives the loop.
  std::optional<StagingCleanup> staging_cleanup;
  if (staging.has_value()) staging_cleanup.emplace(context.ops, *staging);
  std::vector<AheadAddon> ahead;
  ahead.reserve(plan.size());
  for (const PlannedAddon& planned : plan) {
    const InstallableFile* newest = latest_file_for_row(*planned.entry, latest);
    if (newest != nullptr) ahead.push_back({planned.entry->curseforge_project.value_or(0), *newest});
  }
  WorkAhead work(core, flavor, context, staging, std::move(ahead));

  std::size_t next_ahead = 0;
  for (std::size_t done = 0; done < plan.size(); ++done) {
    const PackAddonGroup& entry = *plan[done].entry;
    const AddonDiskState status = plan[done].status;
    const bool updating = force || (status != AddonDiskState::Missing && status != AddonDiskState::Unchecked);
    const InstallableFile* newest = latest_file_for_row(entry, latest);
    const std::optional<InstallableFile> release =
        newest != nullptr ? std::optional<InstallableFile>(*newest) : std::nullopt;
    const std::size_t index = next_ahead;
    if (newest != nullptr) {
      ++next_ahead;
      work.show(index, InstallProgressState{entry.id, done, plan.size(), 0, newest->size, updating});
    } else {
      set_progress(core, InstallProgressState{entry.id, done, plan.size(), 0, 0, updating});
    }
    const ReleaseStaging stage = [&work, index] { return work.take(index); };
    const AddonWriteResult written =
        install_staged_release(context, entry.curseforge_project.value_or(0), release, stage, force);
    if (newest != nullptr) {
      work.discard(index);
      auto held = core.install_failures.lock();
      const std::pair<std::uint64_t, std::uint64_t> key{*entry.curseforge_project, newest->file};
      if (written.succeeded()) {
        held->erase(key);
      } else {
        (*held)[key] = written;
      }
    }
    result.changed = result.changed || written.kind == Kind::Installed;
    result.all_written = result.all_written && written.succeeded();
  }
  return result;
}

}  // namespace brenmar
