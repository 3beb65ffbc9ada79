// A FileOps for tests: passes every call on to another FileOps, except the calls it
// was told to fail, and records the pauses instead of sleeping.
//
// Calls are counted per operation from 1, failed ones included, so "the 3rd rename"
// means the third rename asked for since the object was made (or since reset()). A
// failed call touches nothing and gives the chosen errno. This is how tests running
// as root see permission, disk-full and in-use failures at any step. Calls may come
// from several threads: each is counted under a lock; the hook runs on the caller's
// thread, outside it, and guards what it shares itself.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "files/file_ops.h"

namespace brenmar {

enum class FileOp {
  MakeFolder,
  Rename,
  CreateFile,
  Write,
  CloseFile,
  CopyFile,
  RemoveFile,
  RemoveFolder,
  RemoveTree,
  ReadFile,
  SyncFile,
  RenameOver,
  SyncFolder,
  LockFile,
  SyncFileAt,
};
inline constexpr std::size_t kFileOpCount = 15;

class FaultyFileOps final : public FileOps {
 public:
  explicit FaultyFileOps(FileOps& real) : real_(real) {}

  // Calls number `first` to `last` (inclusive, counted from 1) of `op` fail with
  // `errno_value`.
  void fail_calls(FileOp op, int first, int last, int errno_value);
  void fail_call(FileOp op, int n, int errno_value) { fail_calls(op, n, n, errno_value); }
  void fail_from(FileOp op, int first, int errno_value) { fail_calls(op, first, INT_MAX, errno_value); }
  // Every call of `op` whose path's last part begins with `prefix` fails with
  // `errno_value` (counted like any other).
  void fail_named(FileOp op, std::string prefix, int errno_value);

  // Runs before every call with its operation and first path (an empty path for
  // write, close and sync_file; the folder's path and the name for a call in an open
  // folder), for tests that change the disk between two steps.
  void before_each(std::function<void(FileOp, const std::filesystem::path&)> hook) { hook_ = std::move(hook); }

  // Forgets the failures, the counts and the pauses.
  void reset();

  int calls(FileOp op) const { return counts_[static_cast<std::size_t>(op)]; }
  const std::vector<int>& sleeps() const { return sleeps_; }

  std::expected<void, int> make_folder(const std::filesystem::path& path) override;
  std::expected<void, int> rename_no_replace(const std::filesystem::path& from,
                                             const std::filesystem::path& to) override;
  std::expected<UniqueFd, int> create_file(const std::filesystem::path& path, CreateMode mode) override;
  std::expected<void, int> write(int fd, std::span<const std::uint8_t> bytes) override;
  std::expected<void, int> close_file(UniqueFd fd) override;
  std::expected<void, int> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::expected<void, int> remove_file(const std::filesystem::path& path) override;
  std::expected<void, int> remove_empty_folder(const std::filesystem::path& path) override;
  std::expected<void, int> remove_tree(const std::filesystem::path& path) override;
  void sleep_ms(int ms) override {
    sleeps_.push_back(ms);
    if (pause_hook_) pause_hook_(sleeps_.size());
    if (real_pauses_) real_.sleep_ms(ms);
  }
  // Takes the pauses for real as well, for a test where another thread or process
  // must get on meanwhile.
  void real_pauses(bool real) { real_pauses_ = real; }
  std::expected<std::string, int> read_file(const std::filesystem::path& path, std::uint64_t cap) override;
  std::expected<void, int> sync_file(int fd) override;
  std::expected<void, int> sync_file_at(const std::filesystem::path& path) override;
  std::expected<void, int> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::expected<void, int> sync_folder(const std::filesystem::path& path) override;
  std::expected<UniqueFd, int> lock_file(const OpenFolder& folder, std::string_view name) override;
  std::expected<void, int> make_folder_in(const OpenFolder& folder, std::string_view name) override;
  std::expected<void, int> rename_no_replace_in(const OpenFolder& from_folder, std::string_view from,
                                                const OpenFolder& to_folder, std::string_view to) override;
  std::expected<void, int> remove_empty_folder_in(const OpenFolder& folder, std::string_view name) override;
  std::expected<void, int> remove_tree_in(const OpenFolder& folder, std::string_view name) override;
  std::expected<void, int> copy_file_in(const OpenFolder& from_folder, std::string_view from,
                                        const OpenFolder& to_folder, std::string_view to) override;
  std::expected<std::string, int> read_file_in(const OpenFolder& folder, std::string_view name,
                                               std::uint64_t cap) override;
  std::expected<UniqueFd, int> create_file_in(const OpenFolder& folder, std::string_view name,
                                              CreateMode mode) override;
  std::expected<void, int> remove_file_in(const OpenFolder& folder, std::string_view name) override;
  std::expected<void, int> rename_over_in(const OpenFolder& folder, std::string_view from,
                                          std::string_view to) override;
  std::expected<void, int> sync_file_in(const OpenFolder& folder, std::string_view name) override;
  std::expected<void, int> sync_open_folder(const OpenFolder& folder) override;
  std::expected<std::uint64_t, int> free_bytes(const std::filesystem::path& path) override {
    return real_.free_bytes(path);
  }
  // The shared lock folders are the given ones, so that a test never locks in the system's.
  void shared_lock_folders_at(std::vector<std::filesystem::path> folders) { shared_lock_folders_ = std::move(folders); }
  std::vector<std::filesystem::path> shared_lock_folders() override {
    return shared_lock_folders_.empty() ? real_.shared_lock_folders() : shared_lock_folders_;
  }
  // Counted as lock_file.
  std::expected<UniqueFd, int> lock_shared_file(const OpenFolder& folder, std::string_view name,
                                                const std::function<bool(unsigned)>& trusted_owner) override;
  // Runs at every pause, after it was recorded, with the pauses so far.
  void on_pause(std::function<void(std::size_t)> hook) { pause_hook_ = std::move(hook); }

 private:
  struct Rule {
    FileOp op;
    int first;
    int last;
    int errno_value;
    std::string prefix;  // when not empty, only paths whose last part begins with it
  };

  // Counts the call; the errno to fail it with, or 0 to pass it on.
  int next(FileOp op, const std::filesystem::path& path);

  FileOps& real_;
  std::vector<Rule> rules_;
  std::array<int, kFileOpCount> counts_{};
  std::vector<int> sleeps_;
  std::function<void(FileOp, const std::filesystem::path&)> hook_;
  std::function<void(std::size_t)> pause_hook_;
  std::vector<std::filesystem::path> shared_lock_folders_;
  bool real_pauses_ = false;
  std::mutex mutex_;
};

}  // namespace brenmar
