// File operations that forward to others the test keeps: Core owns its file
// operations, and the test steers the faulty ones it forwards to.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "files/file_ops.h"

namespace brenmar::testing {

class ForwardingOps final : public FileOps {
 public:
  explicit ForwardingOps(FileOps& to) : to_(to) {}
  std::expected<void, int> make_folder(const std::filesystem::path& p) override { return to_.make_folder(p); }
  std::expected<void, int> rename_no_replace(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return to_.rename_no_replace(a, b);
  }
  std::expected<UniqueFd, int> create_file(const std::filesystem::path& p, CreateMode m) override {
    return to_.create_file(p, m);
  }
  std::expected<void, int> write(int fd, std::span<const std::uint8_t> b) override { return to_.write(fd, b); }
  std::expected<void, int> close_file(UniqueFd fd) override { return to_.close_file(std::move(fd)); }
  std::expected<void, int> copy_file(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return to_.copy_file(a, b);
  }
  std::expected<void, int> remove_file(const std::filesystem::path& p) override { return to_.remove_file(p); }
  std::expected<void, int> remove_empty_folder(const std::filesystem::path& p) override {
    return to_.remove_empty_folder(p);
  }
  std::expected<void, int> remove_tree(const std::filesystem::path& p) override { return to_.remove_tree(p); }
  void sleep_ms(int ms) override { to_.sleep_ms(ms); }
  std::expected<std::string, int> read_file(const std::filesystem::path& p, std::uint64_t cap) override {
    return to_.read_file(p, cap);
  }
  std::expected<void, int> sync_file(int fd) override { return to_.sync_file(fd); }
  std::expected<void, int> sync_file_at(const std::filesystem::path& p) override { return to_.sync_file_at(p); }
  std::expected<void, int> rename_over(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return to_.rename_over(a, b);
  }
  std::expected<void, int> sync_folder(const std::filesystem::path& p) override { return to_.sync_folder(p); }
  std::expected<UniqueFd, int> lock_file(const OpenFolder& f, std::string_view n) override {
    return to_.lock_file(f, n);
  }
  std::expected<void, int> make_folder_in(const OpenFolder& f, std::string_view n) override {
    return to_.make_folder_in(f, n);
  }
  std::expected<void, int> rename_no_replace_in(const OpenFolder& a, std::string_view an, const OpenFolder& b,
                                                std::string_view bn) override {
    return to_.rename_no_replace_in(a, an, b, bn);
  }
  std::expected<void, int> remove_empty_folder_in(const OpenFolder& f, std::string_view n) override {
    return to_.remove_empty_folder_in(f, n);
  }
  std::expected<void, int> remove_tree_in(const OpenFolder& f, std::string_view n) override {
    return to_.remove_tree_in(f, n);
  }
  std::expected<void, int> copy_file_in(const OpenFolder& a, std::string_view an, const OpenFolder& b,
                                        std::string_view bn) override {
    return to_.copy_file_in(a, an, b, bn);
  }
  std::expected<std::string, int> read_file_in(const OpenFolder& f, std::string_view n, std::uint64_t cap) override {
    return to_.read_file_in(f, n, cap);
  }
  std::expected<UniqueFd, int> create_file_in(const OpenFolder& f, std::string_view n, CreateMode m) override {
    return to_.create_file_in(f, n, m);
  }
  std::expected<void, int> remove_file_in(const OpenFolder& f, std::string_view n) override {
    return to_.remove_file_in(f, n);
  }
  std::expected<void, int> rename_over_in(const OpenFolder& f, std::string_view a, std::string_view b) override {
    return to_.rename_over_in(f, a, b);
  }
  std::expected<void, int> sync_open_folder(const OpenFolder& f) override { return to_.sync_open_folder(f); }
  std::expected<std::uint64_t, int> free_bytes(const std::filesystem::path& p) override { return to_.free_bytes(p); }
  std::vector<std::filesystem::path> shared_lock_folders() override { return to_.shared_lock_folders(); }
  std::expected<UniqueFd, int> lock_shared_file(const OpenFolder& f, std::string_view n,
                                                const std::function<bool(unsigned)>& trusted) override {
    return to_.lock_shared_file(f, n, trusted);
  }

 private:
  FileOps& to_;
};

}  // namespace brenmar::testing
