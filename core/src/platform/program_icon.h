// Program icons as data addresses: the group icon of a Windows program file, rebuilt
// as a one-image icon file, read without loading or running the program.
//
// The reader follows the file's headers (MZ, PE, section table), takes the first
// ".rsrc" section (at most 16 MiB), finds the group icon (type 14, first name, first
// language), chooses one of its images and finds that icon (type 3). Every read is
// bounded and checked: at most 64 + 24 + 96 * 40 bytes of headers and the section's
// data are read, directories of more than 4,096 entries are refused, and anything
// irregular gives no icon.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brenmar {

// Exact reads at absolute offsets; a short read is a failure.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// The largest resource section read.
inline constexpr std::uint32_t kResourceSectionCap = 16u * 1024 * 1024;

// The bytes of the icon file: a 6-byte header (0, 1, 1), the 16-byte directory entry
// of the chosen image (its first 8 bytes as the group icon has them, the image size,
// the offset 22) and the image.
std::optional<std::vector<std::uint8_t>> read_program_icon(ByteSource& source);
std::optional<std::vector<std::uint8_t>> read_program_icon(const std::filesystem::path& path);

struct NoIcon {
  friend bool operator==(const NoIcon&, const NoIcon&) = default;
};

// "data:image/x-icon;base64," followed by the standard base64 of the icon file.
std::expected<std::string, NoIcon> program_icon_data_url(const std::filesystem::path& path);

}  // namespace brenmar
