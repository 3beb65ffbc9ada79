// A thin reader over minizip for extract_zip: the central directory entry by entry,
// and the raw (still compressed) data of one entry at a time.
//
// The archive is read from an open descriptor with pread, so the path is opened once,
// without following a link, by the caller; minizip's small reads of the records are
// served from a 16 KiB window of the file, one pread per refill. minizip checks the end records (ZIP64
// included), refuses archives spread over several disks or whose central directory
// does not fit in the file, and checks each local header against its central record.
// The entry data is read here directly, exactly the entry's compressed size from where
// minizip found it to start: this minizip reads no ZIP64 sizes of an entry on 64-bit
// systems, so they are taken from the central record's ZIP64 field here.
// Decompression and the CRC-32 check are the caller's, so that no byte it has not
// counted is ever produced.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace brenmar {

struct ZipEntryRecord {
  std::string raw_name;  // the name's bytes as stored, any bytes, with their length
  std::uint32_t external_attributes = 0;
  std::uint16_t made_by = 0;  // the upper byte names the system that made the entry
  std::uint16_t flags = 0;    // bit 0: encrypted
  std::uint16_t method = 0;   // 0 stored, 8 deflate
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  bool aes = false;                    // carries the AES extra field (0x9901)
  std::uint64_t directory_offset = 0;  // where its central record is, to come back to it
  std::uint64_t index = 0;             // its position in the central directory
};

class ZipReader {
 public:
  // Reads the end records of the archive in `fd` (borrowed; it must stay open).
  // The failure is the reason it cannot be read.
  static std::expected<ZipReader, std::string> open(int fd);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // The number of entries the end record declares.
  std::uint64_t entry_count() const { return entry_count_; }

  // Moves to the first or the next entry; false when there is none.
  std::expected<bool, std::string> first();
  std::expected<bool, std::string> next();

  // The record of the current entry.
  std::expected<ZipEntryRecord, std::string> current();

  // Moves back to an entry seen before.
  std::expected<void, std::string> go_to(const ZipEntryRecord& entry);

  // Opens the data of the current entry, whose record is `entry`, as stored (no
  // decompression) and reads it; read gives 0 at its end.
  std::expected<void, std::string> open_raw(const ZipEntryRecord& entry);
  std::expected<std::size_t, std::string> read_raw(std::span<std::uint8_t> buffer);
  void close_entry();

  // The descriptor minizip reads through; only the reader's own file functions use it.
  struct Stream;

 private:
  ZipReader(std::unique_ptr<Stream> stream, void* handle, std::uint64_t entry_count);

  std::unique_ptr<Stream> stream_;
  void* handle_ = nullptr;
  std::uint64_t entry_count_ = 0;
  bool entry_open_ = false;
  std::uint64_t data_next_ = 0;  // file offset of the next raw byte of the open entry
  std::uint64_t data_left_ = 0;  // raw bytes of the open entry not read yet
  // One name and one extra-field buffer serve every entry of the archive.
  std::vector<char> name_buffer_;
  std::vector<std::uint8_t> extra_buffer_;
};

}  // namespace brenmar
