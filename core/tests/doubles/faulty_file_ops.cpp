#include "doubles/faulty_file_ops.h"

namespace brenmar {

void FaultyFileOps::fail_calls(FileOp op, int first, int last, int errno_value) {
  rules_.push_back({op, first, last, errno_value});
}

void FaultyFileOps::reset() {
  rules_.clear();
  counts_.fill(0);
  sleeps_.clear();
}

int FaultyFileOps::next(FileOp op, const std::filesystem::path& path) {
  if (hook_) hook_(op, path);
  const int n = ++counts_[static_cast<std::size_t>(op)];
  for (const Rule& rule : rules_) {
    if (rule.op == op && n >= rule.first && n <= rule.last) return rule.errno_value;
  }
  return 0;
}

std::expected<void, int> FaultyFileOps::make_folder(const std::filesystem::path& path) {
  if (int e = next(FileOp::MakeFolder, path)) return std::unexpected(e);
  return real_.make_folder(path);
}

std::expected<void, int> FaultyFileOps::rename_no_replace(const std::filesystem::path& from,
                                                          const std::filesystem::path& to) {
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

std::expected<void, int> FaultyFileOps::remove_tree(const std::filesystem::path& path) {
  if (int e = next(FileOp::RemoveTree, path)) return std::unexpected(e);
  return real_.remove_tree(path);
}

std::expected<void, int> FaultyFileOps::sync_file_system(const std::filesystem::path& path) {
  if (int e = next(FileOp::SyncFileSystem, path)) return std::unexpected(e);
  return real_.sync_file_system(path);
}

}  // namespace brenmar
