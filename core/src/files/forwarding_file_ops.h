// A FileOps that passes every call on to an inner FileOps, unchanged.
//
// The base of the FileOps that change a few calls of another one (stop them, count
// them, fail them): derive, override only the calls that change, and reach the inner
// one through inner(). Every virtual call is forwarded, the lock calls included, so a
// call the derived class leaves alone behaves as the inner one's. The quit is not: it
// is this object's own (FileOps::quit_with), as with any FileOps. The inner FileOps
// must outlive this one; calls come from as many threads as the inner one allows.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_ops.h"
#include "files/open_folder.h"
#include "io/unique_fd.h"

namespace brenmar {

// Hands the arguments of each override to the same-named call of inner_ and returns that result as
// it comes, errno included, adding no state but the reference. A derived class steps in only on
// calls made on this object: if the inner one carries out a call by making others on itself, those
// run its own methods and pass a derived override by. A virtual call added to FileOps needs an
// override here as well; where the base gives it a body, leaving it out still compiles, and that
// body runs instead of the inner one's.
class ForwardingFileOps : public FileOps {
 public:
  // Keeps a reference and takes no ownership, so a temporary passed here would leave inner_
  // dangling once the full expression ends.
  explicit ForwardingFileOps(FileOps& inner) : inner_(inner) {}

  std::expected<void, int> make_folder(const std::filesystem::path& path) override { return inner_.make_folder(path); }
  std::expected<void, int> rename_no_replace(const std::filesystem::path& from,
                                             const std::filesystem::path& to) override {
    return inner_.rename_no_replace(from, to);
  }
  // The new descriptor goes to the caller as an owned UniqueFd, while write() and sync_file()
  // later get only its number. A derived class that wants to act on one file's writes has to note
  // the number here, or in create_file_in(), and drop it in close_file(), since the system reuses
  // numbers.
  std::expected<UniqueFd, int> create_file(const std::filesystem::path& path, CreateMode mode) override {
    return inner_.create_file(path, mode);
  }
  std::expected<void, int> write(int fd, std::span<const std::uint8_t> bytes) override {
    return inner_.write(fd, bytes);
  }
  // Takes the descriptor by value, so ownership goes on to the inner call by the move. An override
  // that fails this call without forwarding it has still taken the descriptor from the caller, who
  // cannot try again with it.
  std::expected<void, int> close_file(UniqueFd fd) override { return inner_.close_file(std::move(fd)); }
  std::expected<void, int> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return inner_.copy_file(from, to);
  }
  std::expected<void, int> remove_file(const std::filesystem::path& path) override { return inner_.remove_file(path); }
  std::expected<void, int> remove_empty_folder(const std::filesystem::path& path) override {
    return inner_.remove_empty_folder(path);
  }
  std::expected<void, int> remove_tree(const std::filesystem::path& path) override { return inner_.remove_tree(path); }
  // Returns nothing, so an override can shorten, count or skip the wait but has no way to report a
  // failure.
  void sleep_ms(int ms) override { inner_.sleep_ms(ms); }
  std::expected<std::string, int> read_file(const std::filesystem::path& path, std::uint64_t cap) override {
    return inner_.read_file(path, cap);
  }
  std::expected<void, int> sync_file(int fd) override { return inner_.sync_file(fd); }
  std::expected<void, int> sync_file_at(const std::filesystem::path& path) override {
    return inner_.sync_file_at(path);
  }
  std::expected<void, int> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return inner_.rename_over(from, to);
  }
  std::expected<void, int> sync_folder(const std::filesystem::path& path) override { return inner_.sync_folder(path); }
  std::expected<UniqueFd, int> lock_file(const OpenFolder& folder, std::string_view name) override {
    return inner_.lock_file(folder, name);
  }
  // The calls ending in _in are virtual calls of their own, not routes to the path versions above.
  // A derived class that is to fail every folder creation must override both make_folder() and
  // this one.
  std::expected<void, int> make_folder_in(const OpenFolder& folder, std::string_view name) override {
    return inner_.make_folder_in(folder, name);
  }
  std::expected<void, int> rename_no_replace_in(const OpenFolder& from_folder, std::string_view from,
                                                const OpenFolder& to_folder, std::string_view to) override {
    return inner_.rename_no_replace_in(from_folder, from, to_folder, to);
  }
  std::expected<void, int> remove_empty_folder_in(const OpenFolder& folder, std::string_view name) override {
    return inner_.remove_empty_folder_in(folder, name);
  }
  std::expected<void, int> remove_tree_in(const OpenFolder& folder, std::string_view name) override {
    return inner_.remove_tree_in(folder, name);
  }
  std::expected<void, int> copy_file_in(const OpenFolder& from_folder, std::string_view from,
                                        const OpenFolder& to_folder, std::string_view to) override {
    return inner_.copy_file_in(from_folder, from, to_folder, to);
  }
  std::expected<std::string, int> read_file_in(const OpenFolder& folder, std::string_view name,
                                               std::uint64_t cap) override {
    return inner_.read_file_in(folder, name, cap);
  }
  std::expected<UniqueFd, int> create_file_in(const OpenFolder& folder, std::string_view name,
                                              CreateMode mode) override {
    return inner_.create_file_in(folder, name, mode);
  }
  std::expected<void, int> remove_file_in(const OpenFolder& folder, std::string_view name) override {
    return inner_.remove_file_in(folder, name);
  }
  // Takes one folder for both names, unlike rename_no_replace_in(), which takes one for each side.
  std::expected<void, int> rename_over_in(const OpenFolder& folder, std::string_view from,
                                          std::string_view to) override {
    return inner_.rename_over_in(folder, from, to);
  }
  std::expected<void, int> sync_file_in(const OpenFolder& folder, std::string_view name) override {
    return inner_.sync_file_in(folder, name);
  }
  std::expected<void, int> sync_open_folder(const OpenFolder& folder) override {
    return inner_.sync_open_folder(folder);
  }
  std::expected<std::uint64_t, int> free_bytes(const std::filesystem::path& path) override {
    return inner_.free_bytes(path);
  }
  std::vector<std::filesystem::path> shared_lock_folders() override { return inner_.shared_lock_folders(); }
  // The owner check is passed on by reference and not called here, so whether and when it runs is
  // up to the inner call.
  std::expected<UniqueFd, int> lock_shared_file(const OpenFolder& folder, std::string_view name,
                                                const std::function<bool(unsigned)>& trusted_owner) override {
    return inner_.lock_shared_file(folder, name, trusted_owner);
  }

 protected:
  // Const, yet gives a non-const FileOps, because constness does not reach through a reference
  // member. A derived class can therefore forward from its const methods too.
  FileOps& inner() const { return inner_; }

 private:
  // Being a reference, it is bound once at construction and rules out assigning one of these
  // objects to another.
  FileOps& inner_;
};

}  // namespace brenmar
