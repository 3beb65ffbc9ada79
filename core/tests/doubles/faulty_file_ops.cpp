/*
 * Puts a decision in front of each file operation defined here: next() counts the call and looks
 * for a rule that matches it, then either the rule's errno goes back to the caller or the call
 * goes on to real_. fail_calls and fail_named only add to the rule list that next() reads. A
 * path-based operation and its open-folder variant share one FileOp, and so one counter and one
 * set of rules.
 */
#include "doubles/faulty_file_ops.h"

namespace brenmar {

// Adds to the earlier rules instead of replacing them. The empty prefix lets the rule match any
// path. With first 2 and last 3, calls 2 and 3 match, and calls 1 and 4 do not.
void FaultyFileOps::fail_calls(FileOp op, int first, int last, int errno_value) {
  rules_.push_back({op, first, last, errno_value, {}});
}

void FaultyFileOps::fail_named(FileOp op, std::string prefix, int errno_value) {
  // The range 1 to INT_MAX takes in every count, so the name alone decides.
  rules_.push_back({op, 1, INT_MAX, errno_value, std::move(prefix)});
}

// The hooks, the real-pause setting and the shared lock folders stay as they were set.
void FaultyFileOps::reset() {
  rules_.clear();
  counts_.fill(0);
  sleeps_.clear();
}

int FaultyFileOps::next(FileOp op, const std::filesystem::path& path) {
  // Runs before the lock is taken: a hook that made a call through this object would come back
  // here and lock mutex_ a second time. It also runs for calls that a rule then fails.
  if (hook_) hook_(op, path);
  std::lock_guard lock(mutex_);
  // The enumerator's value is the index, so kFileOpCount must grow together with FileOp. Counting
  // up before the comparison makes the first call number 1.
  const int n = ++counts_[static_cast<std::size_t>(op)];
  // The first matching rule in the order of adding wins. If a rule for calls 1 to 5 was added
  // before one for call 3, the third call gets the errno of the former.
  for (const Rule& rule : rules_) {
    if (rule.op != op || n < rule.first || n > rule.last) continue;
    // Operations without a path pass an empty one, whose file name is empty too, so a rule with a
    // prefix cannot match write, close_file or sync_file.
    if (!rule.prefix.empty() && !path.filename().string().starts_with(rule.prefix)) continue;
    // An errno_value of 0 reads as no failure: such a rule lets its calls through and hides the
    // later rules from them.
    return rule.errno_value;
  }
  return 0;
}

// The methods below have this same shape: a nonzero result of next() becomes the error, and zero
// falls through to real_, whose own errors come back unchanged.
std::expected<void, int> FaultyFileOps::make_folder(const std::filesystem::path& path) {
  if (int e = next(FileOp::MakeFolder, path)) return std::unexpected(e);
  return real_.make_folder(path);
}

std::expected<void, int> FaultyFileOps::rename_no_replace(const std::filesystem::path& from,
                                                          const std::filesystem::path& to) {
  // Only the source is matched. With the prefix "tmp", renaming tmp1 to data fails, but renaming
  // data to tmp1 does not.
  if (int e = next(FileOp::Rename, from)) return std::unexpected(e);
  return real_.rename_no_replace(from, to);
}

std::expected<UniqueFd, int> FaultyFileOps::create_file(const std::filesystem::path& path, CreateMode mode) {
  if (int e = next(FileOp::CreateFile, path)) return std::unexpected(e);
  return real_.create_file(path, mode);
}

std::expected<void, int> FaultyFileOps::write(int fd, std::span<const std::uint8_t> bytes) {
  if (int e = next(FileOp::Write, {})) return std::unexpected(e);
  return real_.write(fd, bytes);
}

// The descriptor is taken by value, so on a chosen failure it goes away with the parameter and
// real_.close_file does not get it.
std::expected<void, int> FaultyFileOps::close_file(UniqueFd fd) {
  if (int e = next(FileOp::CloseFile, {})) return std::unexpected(e);
  return real_.close_file(std::move(fd));
}

std::expected<void, int> FaultyFileOps::copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (int e = next(FileOp::CopyFile, from)) return std::unexpected(e);
  return real_.copy_file(from, to);
}

std::expected<void, int> FaultyFileOps::remove_file(const std::filesystem::path& path) {
  if (int e = next(FileOp::RemoveFile, path)) return std::unexpected(e);
  return real_.remove_file(path);
}

std::expected<void, int> FaultyFileOps::remove_empty_folder(const std::filesystem::path& path) {
  if (int e = next(FileOp::RemoveFolder, path)) return std::unexpected(e);
  return real_.remove_empty_folder(path);
}

// Counts as one RemoveTree call however much the tree holds; rules for RemoveFile or RemoveFolder
// do not reach the removals inside it.
std::expected<void, int> FaultyFileOps::remove_tree(const std::filesystem::path& path) {
  if (int e = next(FileOp::RemoveTree, path)) return std::unexpected(e);
  return real_.remove_tree(path);
}

std::expected<std::string, int> FaultyFileOps::read_file(const std::filesystem::path& path, std::uint64_t cap) {
  if (int e = next(FileOp::ReadFile, path)) return std::unexpected(e);
  return real_.read_file(path, cap);
}

// Counted apart from sync_file, and it has a path, so fail_named can pick out one file's sync.
std::expected<void, int> FaultyFileOps::sync_file_at(const std::filesystem::path& path) {
  if (int e = next(FileOp::SyncFileAt, path)) return std::unexpected(e);
  return real_.sync_file_at(path);
}

std::expected<void, int> FaultyFileOps::sync_file(int fd) {
  if (int e = next(FileOp::SyncFile, {})) return std::unexpected(e);
  return real_.sync_file(fd);
}

std::expected<void, int> FaultyFileOps::rename_over(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) {
  // RenameOver has its own count, so a rule for replacing renames leaves the no-replace ones
  // alone.
  if (int e = next(FileOp::RenameOver, from)) return std::unexpected(e);
  return real_.rename_over(from, to);
}

std::expected<void, int> FaultyFileOps::sync_folder(const std::filesystem::path& path) {
  if (int e = next(FileOp::SyncFolder, path)) return std::unexpected(e);
  return real_.sync_folder(path);
}

std::expected<UniqueFd, int> FaultyFileOps::lock_file(const OpenFolder& folder, std::string_view name) {
  // The joined path serves only the hook and the prefix rules; the real call still gets the open
  // folder and the name.
  if (int e = next(FileOp::LockFile, folder / name)) return std::unexpected(e);
  return real_.lock_file(folder, name);
}

std::expected<UniqueFd, int> FaultyFileOps::lock_shared_file(const OpenFolder& folder, std::string_view name,
                                                             const std::function<bool(unsigned)>& trusted_owner) {
  // trusted_owner is not asked when a rule fails the call here.
  if (int e = next(FileOp::LockFile, folder / name)) return std::unexpected(e);
  return real_.lock_shared_file(folder, name, trusted_owner);
}

std::expected<void, int> FaultyFileOps::make_folder_in(const OpenFolder& folder, std::string_view name) {
  // Shares its count with make_folder: after one call of each, the next of either is number 3.
  if (int e = next(FileOp::MakeFolder, folder / name)) return std::unexpected(e);
  return real_.make_folder_in(folder, name);
}

std::expected<void, int> FaultyFileOps::rename_no_replace_in(const OpenFolder& from_folder, std::string_view from,
                                                             const OpenFolder& to_folder, std::string_view to) {
  // As in rename_no_replace, the target's folder and name have no say in whether a rule matches.
  if (int e = next(FileOp::Rename, from_folder / from)) return std::unexpected(e);
  return real_.rename_no_replace_in(from_folder, from, to_folder, to);
}

std::expected<void, int> FaultyFileOps::remove_empty_folder_in(const OpenFolder& folder, std::string_view name) {
  if (int e = next(FileOp::RemoveFolder, folder / name)) return std::unexpected(e);
  return real_.remove_empty_folder_in(folder, name);
}

std::expected<void, int> FaultyFileOps::remove_tree_in(const OpenFolder& folder, std::string_view name) {
  if (int e = next(FileOp::RemoveTree, folder / name)) return std::unexpected(e);
  return real_.remove_tree_in(folder, name);
}

std::expected<std::string, int> FaultyFileOps::read_file_in(const OpenFolder& folder, std::string_view name,
                                                            std::uint64_t cap) {
  if (int e = next(FileOp::ReadFile, folder / name)) return std::unexpected(e);
  return real_.read_file_in(folder, name, cap);
}

std::expected<UniqueFd, int> FaultyFileOps::create_file_in(const OpenFolder& folder, std::string_view name,
                                                           CreateMode mode) {
  if (int e = next(FileOp::CreateFile, folder / name)) return std::unexpected(e);
  return real_.create_file_in(folder, name, mode);
}

std::expected<void, int> FaultyFileOps::remove_file_in(const OpenFolder& folder, std::string_view name) {
  if (int e = next(FileOp::RemoveFile, folder / name)) return std::unexpected(e);
  return real_.remove_file_in(folder, name);
}

std::expected<void, int> FaultyFileOps::rename_over_in(const OpenFolder& folder, std::string_view from,
                                                       std::string_view to) {
  if (int e = next(FileOp::RenameOver, folder / from)) return std::unexpected(e);
  return real_.rename_over_in(folder, from, to);
}

std::expected<void, int> FaultyFileOps::sync_file_in(const OpenFolder& folder, std::string_view name) {
  // SyncFileAt rather than SyncFile, since the file is named and not given as a descriptor.
  if (int e = next(FileOp::SyncFileAt, folder / name)) return std::unexpected(e);
  return real_.sync_file_in(folder, name);
}

std::expected<void, int> FaultyFileOps::sync_open_folder(const OpenFolder& folder) {
  // The path is the folder's own, so fail_named compares its prefix with the folder's name here.
  if (int e = next(FileOp::SyncFolder, folder.path())) return std::unexpected(e);
  return real_.sync_open_folder(folder);
}

std::expected<void, int> FaultyFileOps::copy_file_in(const OpenFolder& from_folder, std::string_view from,
                                                     const OpenFolder& to_folder, std::string_view to) {
  if (int e = next(FileOp::CopyFile, from_folder / from)) return std::unexpected(e);
  return real_.copy_file_in(from_folder, from, to_folder, to);
}

}  // namespace brenmar
