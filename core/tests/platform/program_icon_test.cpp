/*
 * Builds small Windows program files in memory and checks which icon is taken from them, and when
 * none is. A PeLayout says what the file holds and what is wrong with it; resource_data makes the
 * resource section, build_pe puts the headers around it, and icon_of reads the result. Parts of
 * the section point to parts written later, so zeros are written first and filled in once the
 * position is known. The last test goes through files on disk to the data URL.
 */
#include "platform/program_icon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "doubles/memory_source.h"
#include "encoding/base64.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct GroupEntry {
  // One byte, so 256 does not fit and is written as 0.
  std::uint8_t width;
  std::uint16_t bits;
  std::uint16_t id;
};

// What the test program file holds, with knobs that break one thing each.
struct PeLayout {
  // Kept apart from the images, so that an entry can name an id that has none.
  std::vector<GroupEntry> entries;
  // Ordered by id. resource_data goes through it twice, once for the directory and once for the
  // data, and relies on the same order both times.
  std::map<std::uint16_t, Bytes> images;  // icon id -> image bytes
  std::uint16_t group_type = 1;
  std::optional<std::uint16_t> group_count;  // the count field, when not the number of entries
  std::uint16_t sections_before = 1;         // sections placed before ".rsrc"
  bool second_rsrc = false;                  // a valid ".rsrc" after a first one that is too large
  std::uint16_t optional_header_size = 240;
  std::uint32_t virtual_address = 0x4000;
  std::optional<std::uint32_t> raw_size;     // the section's raw size field
  std::int64_t address_shift = 0;            // added to the icon's data address
  std::uint32_t extra_size = 0;              // added to the icon's data size
  std::uint32_t icon_directory_padding = 0;  // extra entries in the icon name directory
  bool empty_language_directory = false;     // for the icons
};

// Collects bytes with the low byte of each number first, as program files have them: u16(0x8664)
// adds 0x64, then 0x86.
class Writer {
 public:
  Bytes b;
  std::size_t size() const { return b.size(); }
  void u8(std::uint8_t v) { b.push_back(v); }
  void u16(std::uint16_t v) { u8(static_cast<std::uint8_t>(v)), u8(static_cast<std::uint8_t>(v >> 8)); }
  void u32(std::uint32_t v) { u16(static_cast<std::uint16_t>(v)), u16(static_cast<std::uint16_t>(v >> 16)); }
  // Overwrites four bytes that must already be there; it does not make the buffer longer.
  void at32(std::size_t pos, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void bytes(const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
  // Adds zeros up to n and never cuts, so a position already passed does no harm.
  void pad_to(std::size_t n) { b.resize(std::max(b.size(), n)); }
  // A directory header with `ids` id entries; gives the position of the first entry.
  std::size_t directory(std::uint16_t ids) {
    // The header takes 16 bytes and entries follow directly, so the size after it is where the
    // first entry goes. No entries with names are counted, only those with ids.
    u32(0), u32(0), u16(0), u16(0), u16(0), u16(ids);
    return size();
  }
};

Bytes resource_data(const PeLayout& layout) {
  Writer w;
  // The two entries begin at 16 and end at 32. Each is an id and an offset, so root + 4 and root +
  // 12 are the offsets still to fill: type 3 for the icons, type 14 for the group. The icon
  // directory starts at 32, so the first becomes 0x80000020; the high bit marks a directory rather
  // than data.
  const std::size_t root = w.directory(2);
  w.u32(3), w.u32(0), w.u32(14), w.u32(0);

  // Icons: name directory, one language directory per icon.
  w.at32(root + 4, 0x80000000u | static_cast<std::uint32_t>(w.size()));
  const std::size_t icon_names =
      w.directory(static_cast<std::uint16_t>(layout.images.size() + layout.icon_directory_padding));
  std::vector<std::size_t> icon_slots;
  for (const auto& [id, image] : layout.images) {
    w.u32(id), icon_slots.push_back(w.size()), w.u32(0);
  }
  // Padding only has to be counted. Its offsets lead back to the root directory, and its ids start
  // at 60000 to stay clear of the images.
  for (std::uint32_t i = 0; i < layout.icon_directory_padding; ++i) w.u32(60000 + i), w.u32(0x80000000u);
  (void)icon_names;
  std::vector<std::size_t> icon_leaf_slots;
  for (std::size_t slot : icon_slots) {
    w.at32(slot, 0x80000000u | static_cast<std::uint32_t>(w.size()));
    if (layout.empty_language_directory) {
      w.directory(0);
      // Keeps the list in step with the images. 0 can mean "no leaf", since the root header lies
      // there and no slot can.
      icon_leaf_slots.push_back(0);
    } else {
      w.directory(1);
      w.u32(1033), icon_leaf_slots.push_back(w.size()), w.u32(0);
    }
  }

  // Group icon: name directory with name 1, language directory.
  w.at32(root + 12, 0x80000000u | static_cast<std::uint32_t>(w.size()));
  w.directory(1);
  w.u32(1);
  const std::size_t group_name_slot = w.size();
  w.u32(0);
  w.at32(group_name_slot, 0x80000000u | static_cast<std::uint32_t>(w.size()));
  w.directory(1);
  w.u32(1033);
  const std::size_t group_leaf_slot = w.size();
  w.u32(0);

  // Data entries, then the data itself.
  std::vector<std::size_t> icon_entries;
  for (std::size_t slot : icon_leaf_slots) {
    // Without the high bit the offset leads to a data entry instead of another directory.
    if (slot != 0) w.at32(slot, static_cast<std::uint32_t>(w.size()));
    icon_entries.push_back(w.size());
    w.u32(0), w.u32(0), w.u32(0), w.u32(0);
  }
  w.at32(group_leaf_slot, static_cast<std::uint32_t>(w.size()));
  const std::size_t group_entry = w.size();
  w.u32(0), w.u32(0), w.u32(0), w.u32(0);

  std::size_t i = 0;
  for (const auto& [id, image] : layout.images) {
    // Data entries hold addresses in memory, not offsets in the section. With two images the
    // tables take 208 bytes, so the first image is at 0x4000 + 208. The sum is made in 64 bits so
    // that a negative shift can be added.
    const auto address = static_cast<std::int64_t>(layout.virtual_address + w.size()) + layout.address_shift;
    w.at32(icon_entries[i], static_cast<std::uint32_t>(address));
    w.at32(icon_entries[i] + 4, static_cast<std::uint32_t>(image.size()) + layout.extra_size);
    w.bytes(image);
    ++i;
  }
  const std::size_t group_start = w.size();
  // Six bytes of header, then 14 for each entry. The count can be set apart from the entries that
  // are really written.
  w.u16(0), w.u16(layout.group_type),
      w.u16(layout.group_count.value_or(static_cast<std::uint16_t>(layout.entries.size())));
  for (const auto& e : layout.entries) {
    w.u8(e.width), w.u8(e.width), w.u8(0), w.u8(0), w.u16(1), w.u16(e.bits);
    // An id without an image gets size 0, so the group itself can still be written.
    w.u32(static_cast<std::uint32_t>(layout.images.count(e.id) ? layout.images.at(e.id).size() : 0)), w.u16(e.id);
  }
  // The shift and the extra size are not applied here, so those cases break the icon while the
  // group stays readable.
  w.at32(group_entry, layout.virtual_address + static_cast<std::uint32_t>(group_start));
  w.at32(group_entry + 4, static_cast<std::uint32_t>(w.size() - group_start));
  return w.b;
}

Bytes build_pe(const PeLayout& layout) {
  const Bytes rsrc = resource_data(layout);
  Writer w;
  w.u8('M'), w.u8('Z');
  w.pad_to(60);
  // Byte 60 holds the position of the PE header, here 0x80.
  w.u32(0x80);
  w.pad_to(0x80);
  const std::uint16_t sections = static_cast<std::uint16_t>(layout.sections_before + 1 + (layout.second_rsrc ? 1 : 0));
  w.b.insert(w.b.end(), {'P', 'E', 0, 0});
  w.u16(0x8664), w.u16(sections), w.u32(0), w.u32(0), w.u32(0), w.u16(layout.optional_header_size), w.u16(0x22);
  w.pad_to(w.size() + layout.optional_header_size);
  const std::size_t table = w.size();
  w.pad_to(table + sections * 40u);
  // Rounds up to a multiple of 512. By default the section table starts at 392 and its two headers
  // end at 472, so the data starts at 512.
  const std::size_t data_at = (w.size() + 0x1FF) & ~std::size_t{0x1FF};
  auto section = [&](std::size_t index, const char* name, std::uint32_t raw_size, std::uint32_t raw_offset) {
    const std::size_t at = table + index * 40;
    // The name field has 8 bytes; a shorter name is followed by the zeros already there.
    for (std::size_t k = 0; k < 8 && name[k] != '\0'; ++k) w.b[at + k] = static_cast<std::uint8_t>(name[k]);
    w.at32(at + 8, raw_size);
    w.at32(at + 12, layout.virtual_address);
    w.at32(at + 16, raw_size);
    w.at32(at + 20, raw_offset);
  };
  for (std::uint16_t k = 0; k < layout.sections_before; ++k) section(k, ".text", 0, 0);
  const std::uint32_t size = layout.raw_size.value_or(static_cast<std::uint32_t>(rsrc.size()));
  // With second_rsrc the first section claims one byte more than 16 MiB, and the good one comes
  // after it, over the same data.
  section(layout.sections_before, ".rsrc", layout.second_rsrc ? 16u * 1024 * 1024 + 1 : size,
          static_cast<std::uint32_t>(data_at));
  if (layout.second_rsrc) section(layout.sections_before + 1u, ".rsrc", size, static_cast<std::uint32_t>(data_at));
  w.pad_to(data_at);
  w.bytes(rsrc);
  return w.b;
}

Bytes image_of(std::uint16_t id) {
  // The id is one of the bytes, so a test can tell which image was taken.
  return Bytes{0x28, 0, 0, 0, static_cast<std::uint8_t>(id), 0xAB, 0xCD};
}

PeLayout layout_with(std::vector<GroupEntry> entries) {
  PeLayout layout;
  for (const auto& e : entries) layout.images[e.id] = image_of(e.id);
  layout.entries = std::move(entries);
  return layout;
}

std::optional<Bytes> icon_of(const Bytes& file) {
  MemorySource source(file);
  return read_program_icon(source);
}

TEST(ProgramIcon, ChoosesTheImage) {
  struct Case {
    const char* label;
    std::vector<GroupEntry> entries;
    std::uint16_t want_id;
  };
  // Among images up to 64 wide the widest wins, then the one with more bits, then the later. Only
  // when all are wider is the smallest taken, so 128 goes before 0, which stands for 256.
  const Case cases[] = {
      {"largest of 16, 32, 48", {{16, 32, 1}, {32, 4, 2}, {48, 8, 3}}, 3},
      {"larger bit count on equal width", {{32, 8, 1}, {32, 32, 2}, {32, 4, 3}}, 2},
      {"the later of two equal entries", {{32, 32, 1}, {32, 32, 2}}, 2},
      {"64 is the widest taken first", {{0, 32, 1}, {128, 32, 2}, {64, 32, 3}, {65, 32, 4}}, 3},
      {"only large ones: the smallest, 0 meaning 256", {{0, 32, 1}, {128, 32, 2}}, 2},
      {"two of 256: the earlier", {{0, 32, 1}, {0, 8, 2}}, 1},
  };
  for (const Case& c : cases) {
    const PeLayout layout = layout_with(c.entries);
    auto icon = icon_of(build_pe(layout));
    ASSERT_TRUE(icon) << c.label;
    const Bytes& image = layout.images.at(c.want_id);
    // 22 is the icon file's header of 6 bytes and its single entry of 16.
    ASSERT_EQ(icon->size(), 22 + image.size()) << c.label;
    EXPECT_EQ(Bytes(icon->begin() + 22, icon->end()), image) << c.label;
  }
}

TEST(ProgramIcon, BuildsAOneImageIconFile) {
  auto icon = icon_of(build_pe(layout_with({{48, 32, 7}})));
  ASSERT_TRUE(icon);
  // The group's entry ends in a 2-byte id and the file's in a 4-byte offset, so only the first 8
  // bytes carry over. The size is that of the data, 7, and the offset is 22, just behind the
  // entry.
  const Bytes want{0,    0,  1, 0, 1, 0,             // header
                   48,   48, 0, 0, 1, 0,    32,  0,  // the group entry's first 8 bytes
                   7,    0,  0, 0,                   // image size
                   22,   0,  0, 0,                   // image offset
                   0x28, 0,  0, 0, 7, 0xAB, 0xCD};
  EXPECT_EQ(*icon, want);
}

TEST(ProgramIcon, AnyIrregularityGivesNoIcon) {
  const auto base = [] { return layout_with({{16, 32, 1}, {32, 32, 2}}); };
  struct Case {
    const char* label;
    PeLayout layout;
    bool icon;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh valid layout and changes one thing, so a lost icon has one
  // cause.
  const auto add = [&](const char* label, auto change, bool icon) {
    PeLayout s = base();
    change(s);
    cases.push_back({label, std::move(s), icon});
  };
  add(
      "valid", [](PeLayout&) {}, true);
  // The count includes ".rsrc": 95 before it make 96, the most that is accepted.
  add(
      "96 sections", [](PeLayout& s) { s.sections_before = 95; }, true);
  add(
      "97 sections", [](PeLayout& s) { s.sections_before = 96; }, false);
  add(
      "no optional header", [](PeLayout& s) { s.optional_header_size = 0; }, true);
  add(
      "resource section over 16 MiB", [](PeLayout& s) { s.raw_size = 16u * 1024 * 1024 + 1; }, false);
  add(
      "a later .rsrc is not tried", [](PeLayout& s) { s.second_rsrc = true; }, false);
  add(
      "group directory of another type", [](PeLayout& s) { s.group_type = 2; }, false);
  // Only two entries are there. The count may promise more than the data holds, and those that fit
  // are still used.
  add(
      "group count beyond the data", [](PeLayout& s) { s.group_count = 200; }, true);
  add(
      "group count 0", [](PeLayout& s) { s.group_count = 0; }, false);
  // The shift takes away the section's address and one more: the first image, at 208, gets the
  // address 207, far below 0x4000.
  add(
      "data address below the section",
      [](PeLayout& s) { s.address_shift = -static_cast<std::int64_t>(s.virtual_address) - 1; }, false);
  add(
      "data running past the section", [](PeLayout& s) { s.extra_size = 100000; }, false);
  // The two icons count as well: 4094 + 2 is 4096, the most one directory may have, and the next
  // case goes one over.
  add(
      "4096 directory entries", [](PeLayout& s) { s.icon_directory_padding = 4094; }, true);
  add(
      "4097 directory entries", [](PeLayout& s) { s.icon_directory_padding = 4095; }, false);
  add(
      "empty language directory", [](PeLayout& s) { s.empty_language_directory = true; }, false);
  // The entry changed is the wider one, which is chosen. Its image is missing, and the narrower
  // one is not used instead.
  add(
      "icon that is not there", [](PeLayout& s) { s.entries[1].id = 99; }, false);
  for (const Case& c : cases) EXPECT_EQ(icon_of(build_pe(c.layout)).has_value(), c.icon) << c.label;
}

TEST(ProgramIcon, DamagedFilesGiveNoIcon) {
  const Bytes good = build_pe(layout_with({{32, 32, 1}}));
  ASSERT_TRUE(icon_of(good));
  // Every cut of the file ends before the resource data it needs.
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(icon_of(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
  }
  Bytes not_mz = good;
  not_mz[0] = 'Z';
  Bytes not_pe = good;
  not_pe[0x80 + 2] = 1;
  Bytes pe_far = good;
  // The header's position becomes 0xFFFFFFFF, far past the end of the file.
  pe_far[60] = 0xFF, pe_far[61] = 0xFF, pe_far[62] = 0xFF, pe_far[63] = 0xFF;
  Bytes no_rsrc = good;
  for (std::size_t i = 0; i + 8 <= no_rsrc.size(); ++i) {
    if (std::equal(no_rsrc.begin() + static_cast<std::ptrdiff_t>(i),
                   no_rsrc.begin() + static_cast<std::ptrdiff_t>(i) + 5, std::begin(".rsrc"))) {
      // The name field is longer than ".rsrc", so a letter added to it makes another name without
      // moving anything.
      no_rsrc[i + 5] = 'X';  // ".rsrcX": not the name
    }
  }
  for (const Bytes& bad : {not_mz, not_pe, pe_far, no_rsrc}) EXPECT_FALSE(icon_of(bad));
}

TEST(ProgramIcon, DataAddressOfAFile) {
  testing::TempDir dir;
  const Bytes file = build_pe(layout_with({{32, 32, 1}}));
  testing::write_file(dir / "Tool.exe", std::string(file.begin(), file.end()));
  auto url = program_icon_data_url(dir / "Tool.exe");
  ASSERT_TRUE(url);
  const std::string prefix = "data:image/x-icon;base64,";
  ASSERT_TRUE(url->starts_with(prefix));
  // Decoding gives back the same icon as reading the bytes from memory, so the file and the
  // encoding change nothing.
  EXPECT_EQ(base64_decode(url->substr(prefix.size())), icon_of(file));

  fs::create_directories(dir / "folder.exe");
  // The link leads to a program that has an icon, so it is refused for being a link.
  fs::create_symlink(dir / "Tool.exe", dir / "link.exe");
  // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
  // instead of giving NoIcon.
  ASSERT_EQ(::mkfifo((dir / "fifo.exe").c_str(), 0600), 0);
  testing::write_file(dir / "empty.exe", "");
  for (const char* name : {"missing.exe", "folder.exe", "link.exe", "fifo.exe", "empty.exe"}) {
    EXPECT_EQ(program_icon_data_url(dir / name), std::unexpected(NoIcon{})) << name;
  }
}

}  // namespace
}  // namespace brenmar
