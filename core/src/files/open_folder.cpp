/*
 * Goes down from one opened folder a single name at a time, giving each level its own descriptor.
 * child() is the step the rest is built on: beneath(), the tree walk and open_folder_below()
 * repeat it, and so share its refusal of links and of names with more than one part. Listings are
 * read from a second descriptor made by again(), which leaves the held one unread. Single steps
 * report an errno, while the walk folds every failure and a stop by its callback into false.
 */
#include "files/open_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace brenmar {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// An errno of 0 becomes EIO, so a failure never carries the value that means no error.
std::unexpected<int> failed(int e) {
  // A link where a folder goes is no folder.
  return std::unexpected(e == ELOOP ? ENOTDIR : (e == 0 ? EIO : e));
}

// Keeps a lookup inside the folder: ".." or a name with a slash could lead openat elsewhere, as an
// absolute name makes it ignore the descriptor.
bool is_one_part(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

std::expected<OpenFolder, int> OpenFolder::open(const std::filesystem::path& path) {
  if (path.empty()) return std::unexpected(ENOENT);
  // kFolderFlags would not do here, as its O_NOFOLLOW refuses a path whose last part is a link.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return failed(errno);
  return OpenFolder(std::move(fd), path);
}

std::expected<OpenFolder, int> OpenFolder::child(std::string_view name) const {
  if (!is_one_part(name)) return std::unexpected(EINVAL);
  const std::string part(name);
  UniqueFd fd(::openat(fd_.get(), part.c_str(), kFolderFlags));
  if (!fd.valid()) return failed(errno);
  return OpenFolder(std::move(fd), path_ / part);
}

// A ".." part fails with EINVAL in child(), as does the leading "/" of an absolute path. Starting
// from again() means an empty or "." path still gives a separate descriptor.
std::expected<OpenFolder, int> OpenFolder::beneath(const std::filesystem::path& relative) const {
  auto at = again();
  for (const auto& part : relative) {
    if (!at) return at;
    if (part.empty() || part == ".") continue;
    at = at->child(part.native());
  }
  return at;
}

std::expected<FileInfo, int> OpenFolder::look(std::string_view name) const {
  if (!is_one_part(name)) return std::unexpected(EINVAL);
  const std::string part(name);
  struct stat st {};
  if (::fstatat(fd_.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(errno == 0 ? EIO : errno);
  EntryType type = EntryType::Other;
  if (S_ISREG(st.st_mode)) type = EntryType::File;
  if (S_ISDIR(st.st_mode)) type = EntryType::Folder;
  if (S_ISLNK(st.st_mode)) type = EntryType::Link;
  return FileInfo{type, static_cast<std::uint64_t>(st.st_size), file_time_ms(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
}

std::expected<UniqueFd, int> OpenFolder::open_file(std::string_view name) const {
  if (!is_one_part(name)) return std::unexpected(EINVAL);
  const std::string part(name);
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, so the type
  // check below can refuse it. O_NOCTTY keeps a terminal from becoming the controlling one.
  UniqueFd fd(::openat(fd_.get(), part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return std::unexpected(errno == ELOOP ? EINVAL : (errno == 0 ? EIO : errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno == 0 ? EIO : errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  return fd;
}

// False also when either folder cannot be looked at, so only true is a firm answer.
bool OpenFolder::same_as(const OpenFolder& other) const {
  struct stat a {};
  struct stat b {};
  if (::fstat(fd_.get(), &a) != 0 || ::fstat(other.fd_.get(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens "." afresh instead of using dup, because a duplicate would share the read position with
// the held descriptor.
std::expected<OpenFolder, int> OpenFolder::again() const {
  UniqueFd fd(::openat(fd_.get(), ".", kFolderFlags));
  if (!fd.valid()) return failed(errno);
  return OpenFolder(std::move(fd), path_);
}

namespace {

bool walk_held_at(const OpenFolder& folder, const std::string& relative, const OnHeldEntry& on_entry, bool look,
                  int depth) {
  if (depth > kMaxHeldWalkDepth) return false;
  auto listing = folder.again();
  if (!listing) return false;
  // The whole listing is taken before on_entry hears of its first entry, so entries added by the
  // callback in this folder are not visited.
  auto entries = read_open_folder(listing->fd(), look);
  if (!entries) return false;
  for (const LookedEntry& entry : *entries) {
    const std::string path = relative + "/" + entry.name;
    if (!on_entry(folder, entry, path)) return false;
    if (entry.type != EntryType::Folder) continue;
    auto below = folder.child(entry.name);
    // The starting folder is depth 0, so one 64 levels down is still listed; one at 65 is told to
    // on_entry and then ends the whole walk with false.
    if (!below || !walk_held_at(*below, path, on_entry, look, depth + 1)) return false;
  }
  return true;
}

}  // namespace

bool walk_held_tree(const OpenFolder& folder, const std::string& relative, const OnHeldEntry& on_entry, bool look) {
  return walk_held_at(folder, relative, on_entry, look, 0);
}

std::expected<OpenFolder, int> open_folder_below(const std::filesystem::path& root, const std::filesystem::path& path) {
  // Worked out on the text alone: root /g with path /g/a/../b gives b, while /h/x gives ../h/x and
  // is refused.
  const std::filesystem::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
  if (relative.empty() || *relative.begin() == "..") return std::unexpected(EINVAL);
  auto opened = OpenFolder::open(root);
  if (!opened) return opened;
  if (relative == ".") return opened;
  return opened->beneath(relative);
}

}  // namespace brenmar
