// A FileOps for tests: a small disk made of one folder of the real one.
//
// Passes every call on to another FileOps. With a capacity set, the regular files under
// `root` are the disk's used bytes: a write or a copy that would take them past the
// capacity fails with ENOSPC and writes nothing, and free_bytes answers what is left
// for any path (the disk's own answer without a capacity), unless told not to. Calls may come from several
// threads; the writes are checked and made one at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/file_ops.h"

namespace brenmar {

class SmallDiskOps final : public FileOps {
 public:
  SmallDiskOps(FileOps& real, std::filesystem::path root) : real_(real), root_(std::move(root)) {}

  void set_capacity(std::optional<std::uint64_t> bytes);
  // Whether free_bytes answers (else ENOSYS, as a file system that does not tell).
  void tell_free_space(bool tell);
  // The bytes the files under the root take now.
  std::uint64_t used() const;

  std::expected<void, int> make_folder(const std::filesystem::path& p) override { return real_.make_folder(p); }
  std::expected<void, int> rename_no_replace(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return real_.rename_no_replace(a, b);
  }
  std::expected<UniqueFd, int> create_file(const std::filesystem::path& p, CreateMode m) override {
    return real_.create_file(p, m);
  }
  std::expected<void, int> write(int fd, std::span<const std::uint8_t> bytes) override;
  std::expected<void, int> close_file(UniqueFd fd) override { return real_.close_file(std::move(fd)); }
  std::expected<void, int> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::expected<void, int> remove_file(const std::filesystem::path& p) override { return real_.remove_file(p); }
  std::expected<void, int> remove_empty_folder(const std::filesystem::path& p) override {
    return real_.remove_empty_folder(p);
  }
  std::expected<void, int> remove_tree(const std::filesystem::path& p) override { return real_.remove_tree(p); }
  void sleep_ms(int ms) override { real_.sleep_ms(ms); }
  std::expected<std::string, int> read_file(const std::filesystem::path& p, std::uint64_t cap) override {
    return real_.read_file(p, cap);
  }
  std::expected<void, int> sync_file(int fd) override { return real_.sync_file(fd); }
  std::expected<void, int> sync_file_at(const std::filesystem::path& p) override { return real_.sync_file_at(p); }
  std::expected<void, int> rename_over(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return real_.rename_over(a, b);
  }
  std::expected<void, int> sync_folder(const std::filesystem::path& p) override { return real_.sync_folder(p); }
  std::expected<UniqueFd, int> lock_file(const OpenFolder& f, std::string_view n) override {
    return real_.lock_file(f, n);
  }
  std::expected<void, int> make_folder_in(const OpenFolder& f, std::string_view n) override {
    return real_.make_folder_in(f, n);
  }
  std::expected<void, int> rename_no_replace_in(const OpenFolder& a, std::string_view an, const OpenFolder& b,
                                                std::string_view bn) override {
    return real_.rename_no_replace_in(a, an, b, bn);
  }
  std::expected<void, int> remove_empty_folder_in(const OpenFolder& f, std::string_view n) override {
    return real_.remove_empty_folder_in(f, n);
  }
  std::expected<void, int> remove_tree_in(const OpenFolder& f, std::string_view n) override {
    return real_.remove_tree_in(f, n);
  }
  // Copies into open folders are not counted (the backups' copies).
  std::expected<void, int> copy_file_in(const OpenFolder& a, std::string_view an, const OpenFolder& b,
                                        std::string_view bn) override {
    return real_.copy_file_in(a, an, b, bn);
  }
  std::expected<std::string, int> read_file_in(const OpenFolder& f, std::string_view n, std::uint64_t cap) override {
    return real_.read_file_in(f, n, cap);
  }
  std::expected<UniqueFd, int> create_file_in(const OpenFolder& f, std::string_view n, CreateMode m) override {
    return real_.create_file_in(f, n, m);
  }
  std::expected<void, int> remove_file_in(const OpenFolder& f, std::string_view n) override {
    return real_.remove_file_in(f, n);
  }
  std::expected<void, int> rename_over_in(const OpenFolder& f, std::string_view a, std::string_view b) override {
    return real_.rename_over_in(f, a, b);
  }
  std::expected<void, int> sync_open_folder(const OpenFolder& f) override { return real_.sync_open_folder(f); }
  std::expected<std::uint64_t, int> free_bytes(const std::filesystem::path& path) override;

 private:
  // Whether `more` bytes fit; under the mutex.
  bool fits(std::uint64_t more) const;

  FileOps& real_;
  const std::filesystem::path root_;
  std::optional<std::uint64_t> capacity_;
  bool tell_ = true;
  mutable std::mutex mutex_;
};

}  // namespace brenmar
