/*
 * Extracts one image from the resource section of a PE program and wraps it as a standalone icon
 * file, or as a data URL holding that file. Bytes arrive through a ByteSource, so the parsing does
 * not depend on where they are stored. Control goes from the DOS header to the PE header, the
 * section table and the resource bytes. find_resource then runs twice over those bytes: first for
 * the icon group, then for the image whose id stands in the group entry that choose_entry picked.
 * A step that does not fit ends the whole read with nullopt.
 */
#include "platform/program_icon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "encoding/base64.h"

namespace brenmar {

namespace {

constexpr std::uint32_t kMaxSections = 96;
constexpr std::uint32_t kMaxDirectoryEntries = 4096;
constexpr std::uint32_t kGroupIconType = 14;
constexpr std::uint32_t kIconType = 3;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
constexpr std::size_t kGroupEntrySize = 14;

// Little-endian whatever the host's order. There is no bounds check, so the caller must already
// know that `at + 1` lies inside `b`.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  // The bytes are widened to unsigned before the shift, because a top byte of 0x80 or more would
  // otherwise reach the sign bit of an int.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// One entry of a resource directory.
struct DirEntry {
  std::uint32_t name;
  std::uint32_t offset;
};

// The entries of the directory at `at` in the resource data; none when the directory
// does not fit, has too many entries, or its entries run past the data.
std::optional<std::vector<DirEntry>> directory(std::span<const std::uint8_t> data, std::uint64_t at) {
  // Testing `at` against the size first keeps the subtraction from wrapping. The 16 bytes are the
  // fixed directory header in front of the entries.
  if (at > data.size() || data.size() - at < 16) return std::nullopt;
  const std::size_t d = static_cast<std::size_t>(at);
  // Entries with a text name and entries with a number are counted separately but lie in one
  // array, so the sum covers both.
  const std::uint32_t count = static_cast<std::uint32_t>(u16(data, d + 12)) + u16(data, d + 14);
  if (count > kMaxDirectoryEntries) return std::nullopt;
  if (data.size() - d - 16 < static_cast<std::uint64_t>(count) * 8) return std::nullopt;
  std::vector<DirEntry> entries;
  entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = d + 16 + static_cast<std::size_t>(i) * 8;
    entries.push_back({u32(data, e), u32(data, e + 4)});
  }
  return entries;
}

// The data of the resource (type, name) with the first language; `name` none takes
// the first name. `virtual_address` is the section's.
std::optional<std::span<const std::uint8_t>> find_resource(std::span<const std::uint8_t> data,
                                                           std::uint32_t virtual_address, std::uint32_t type,
                                                           std::optional<std::uint32_t> name) {
  auto root = directory(data, 0);
  if (!root) return std::nullopt;
  const DirEntry* type_entry = nullptr;
  for (const auto& e : *root) {
    // An entry with a text name has the top bit set in this field, so it cannot equal a small type
    // number.
    if (e.name == type) {
      type_entry = &e;
      break;
    }
  }
  if (type_entry == nullptr || (type_entry->offset & kSubdirectoryBit) == 0) return std::nullopt;

  auto names = directory(data, type_entry->offset & ~kSubdirectoryBit);
  if (!names || names->empty()) return std::nullopt;
  const DirEntry* name_entry = nullptr;
  if (!name) {
    name_entry = &names->front();
  } else {
    for (const auto& e : *names) {
      if (e.name == *name) {
        name_entry = &e;
        break;
      }
    }
  }
  if (name_entry == nullptr || (name_entry->offset & kSubdirectoryBit) == 0) return std::nullopt;

  auto languages = directory(data, name_entry->offset & ~kSubdirectoryBit);
  if (!languages || languages->empty()) return std::nullopt;
  const std::uint32_t leaf = languages->front().offset;
  // The last level must point at a data entry, not at another directory; its first 8 bytes are the
  // address and the size read next.
  if ((leaf & kSubdirectoryBit) != 0 || leaf > data.size() || data.size() - leaf < 8) return std::nullopt;
  const std::uint32_t address = u32(data, leaf);
  const std::uint32_t size = u32(data, leaf + 4);
  if (address < virtual_address) return std::nullopt;
  // The entry holds an address in the loaded image, while `data` begins at the section's own
  // address: 0x5120 in a section at 0x5000 gives start 0x120. The 64-bit type also keeps `start +
  // size` from wrapping.
  const std::uint64_t start = static_cast<std::uint64_t>(address) - virtual_address;
  if (start + size > data.size()) return std::nullopt;
  // The result is a view into `data`, so the caller's buffer must outlive it.
  return data.subspan(static_cast<std::size_t>(start), size);
}

// The group entry to use: the widest of those 1 to 64 pixels wide (then the larger bit
// count, then the later one); without such, the narrowest, counting 0 as 256 (then
// the earlier one).
std::optional<std::size_t> choose_entry(std::span<const std::uint8_t> group, std::size_t count) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + i * kGroupEntrySize;
    const unsigned width = group[at];
    if (width < 1 || width > 64) continue;
    if (!best) {
      best = i;
      continue;
    }
    const std::size_t b = 6 + *best * kGroupEntrySize;
    const unsigned best_width = group[b];
    // The `>=` is what lets a later entry win when width and bit count are both equal.
    if (width > best_width || (width == best_width && u16(group, at + 6) >= u16(group, b + 6))) best = i;
  }
  if (best) return best;
  unsigned smallest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned width = group[6 + i * kGroupEntrySize] == 0 ? 256u : group[6 + i * kGroupEntrySize];
    if (!best || width < smallest) {
      best = i;
      smallest = width;
    }
  }
  return best;
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

// A file opened for reading: never a folder, a link or a FIFO.
class FileSource final : public ByteSource {
 public:
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps the open of a FIFO from waiting
  // for a writer before the type check can refuse it.
  explicit FileSource(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
    struct stat st {};
    // The type is taken from the open descriptor rather than the path, so it describes the same
    // file that is read later.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool is_open() const { return fd_ >= 0; }

  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file ended before `out` was full, which counts as a failure. An empty `out`
      // succeeds without any read.
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> read_program_icon(ByteSource& source) {
  std::array<std::uint8_t, 64> dos{};
  if (!source.read_at(0, dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  const std::uint64_t pe = u32(dos, 60);

  std::array<std::uint8_t, 24> header{};
  // The constant is "PE" and two NUL bytes read as a little-endian number; the 24 bytes are this
  // signature and the 20-byte file header.
  if (!source.read_at(pe, header) || u32(header, 0) != 0x00004550u) return std::nullopt;
  const std::uint32_t sections = u16(header, 6);
  if (sections > kMaxSections) return std::nullopt;
  const std::uint64_t optional_size = u16(header, 20);

  std::vector<std::uint8_t> table(static_cast<std::size_t>(sections) * 40);
  // The table follows the optional header, whose length varies between files, so its stated size
  // is used to step over it.
  if (!source.read_at(pe + 24 + optional_size, table)) return std::nullopt;
  static constexpr std::array<std::uint8_t, 8> kRsrc{'.', 'r', 's', 'r', 'c', 0, 0, 0};
  std::optional<std::size_t> rsrc;
  for (std::size_t i = 0; i < sections; ++i) {
    // Section names fill 8 bytes padded with NUL, and comparing all 8 keeps a longer name such as
    // ".rsrc1" from matching.
    if (std::memcmp(table.data() + i * 40, kRsrc.data(), kRsrc.size()) == 0) {
      rsrc = i * 40;
      break;
    }
  }
  if (!rsrc) return std::nullopt;
  const std::uint32_t raw_size = u32(table, *rsrc + 16);
  // The size comes from the file, so it is checked before it decides the allocation below.
  if (raw_size > kResourceSectionCap) return std::nullopt;
  const std::uint32_t virtual_address = u32(table, *rsrc + 12);
  const std::uint32_t raw_offset = u32(table, *rsrc + 20);
  std::vector<std::uint8_t> data(raw_size);
  if (!source.read_at(raw_offset, data)) return std::nullopt;

  auto group = find_resource(data, virtual_address, kGroupIconType, std::nullopt);
  // The order matters: the size is tested before the type field at 2 is read, and again before the
  // count at 4. Type 1 marks icons.
  if (!group || group->size() < 4 || u16(*group, 2) != 1 || group->size() < 6) return std::nullopt;
  // The stated count is cut to the entries really present: 5 stated in a group of 40 bytes gives
  // (40 - 6) / 14 = 2.
  const std::size_t count = std::min<std::size_t>(u16(*group, 4), (group->size() - 6) / kGroupEntrySize);
  auto chosen = choose_entry(*group, count);
  if (!chosen) return std::nullopt;
  const std::size_t entry = 6 + *chosen * kGroupEntrySize;
  // The last two bytes of a group entry are the id of the image's own resource.
  auto image = find_resource(data, virtual_address, kIconType, u16(*group, entry + 12));
  if (!image) return std::nullopt;

  std::vector<std::uint8_t> icon;
  icon.reserve(22 + image->size());
  put_u16(icon, 0);
  put_u16(icon, 1);
  put_u16(icon, 1);
  // The two entry layouts agree in these 8 bytes, from the width to the bit count. The size after
  // them is that of the image found, not the one the group states.
  icon.insert(icon.end(), group->begin() + static_cast<std::ptrdiff_t>(entry),
              group->begin() + static_cast<std::ptrdiff_t>(entry + 8));
  put_u32(icon, static_cast<std::uint32_t>(image->size()));
  put_u32(icon, 22);
  icon.insert(icon.end(), image->begin(), image->end());
  return icon;
}

std::optional<std::vector<std::uint8_t>> read_program_icon(const std::filesystem::path& path) {
  FileSource source(path);
  if (!source.is_open()) return std::nullopt;
  return read_program_icon(source);
}

std::expected<std::string, NoIcon> program_icon_data_url(const std::filesystem::path& path) {
  auto icon = read_program_icon(path);
  // Every cause of failure becomes the same NoIcon, so the caller cannot tell an unreadable file
  // from one without an icon.
  if (!icon) return std::unexpected(NoIcon{});
  return "data:image/x-icon;base64," + base64_encode(*icon, Base64Form::Standard);
}

}  // namespace brenmar
