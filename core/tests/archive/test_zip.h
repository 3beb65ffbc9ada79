// A small zip writer for tests, able to write the archives a careful writer never
// would: any name bytes, wrong sizes and CRCs, links, encryption flags, other
// methods, ZIP64 records and broken end records. Header only, so that every test
// binary that needs zips can include it (link zlib).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brenmar::testing {

struct TestZipEntry {
  std::string name;  // raw bytes, written as they are
  std::string data;  // the uncompressed content
  bool deflate = false;
  std::uint16_t made_by = (3 << 8) | 20;  // Unix
  std::uint32_t external_attributes = 0;
  std::uint16_t flags = 0;
  std::optional<std::uint16_t> method;         // written in place of the real one
  std::optional<std::uint32_t> crc;            // written in place of the real CRC-32
  std::optional<std::uint64_t> declared_size;  // written as the uncompressed size
  std::optional<std::string> payload;          // written in place of the (compressed) data
  std::string extra;                           // extra field, local and central
  bool zip64 = false;                          // sizes in a ZIP64 extra field
};

struct ZipOptions {
  std::uint16_t disk_number = 0;
  bool zip64_end = false;                       // ZIP64 end record and locator
  std::optional<std::uint64_t> declared_count;  // entry count written in the end record
  std::optional<std::uint32_t> directory_size;  // central directory size written
};

namespace zip_detail {

inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

inline std::uint32_t crc_of(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace zip_detail

// A raw deflate stream of `data` at zlib's `level` (the smallest by default).
inline std::string deflate_raw(const std::string& data, int level = 9) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflate");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline TestZipEntry file_entry(std::string name, std::string data, bool deflate = true) {
  TestZipEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.deflate = deflate;
  e.external_attributes = 0100644u << 16;
  return e;
}

inline TestZipEntry folder_entry(std::string name) {
  TestZipEntry e;
  e.name = std::move(name);
  e.external_attributes = (040755u << 16) | 0x10;
  return e;
}

inline TestZipEntry link_entry(std::string name, std::string target) {
  TestZipEntry e;
  e.name = std::move(name);
  e.data = std::move(target);
  e.external_attributes = 0120777u << 16;
  return e;
}

inline std::string build_zip(const std::vector<TestZipEntry>& entries, const ZipOptions& options = {}) {
  using namespace zip_detail;
  std::string out;
  std::string central;
  for (const TestZipEntry& e : entries) {
    const std::string payload = e.payload ? *e.payload : (e.deflate ? deflate_raw(e.data) : e.data);
    const std::uint16_t method = e.method ? *e.method : (e.deflate ? 8 : 0);
    const std::uint32_t crc = e.crc ? *e.crc : crc_of(e.data);
    const std::uint64_t size = e.declared_size ? *e.declared_size : e.data.size();
    const std::uint64_t offset = out.size();
    std::string extra = e.extra;
    std::string local_extra = e.extra;
    if (e.zip64) {
      std::string z64;
      put16(z64, 0x0001);
      put16(z64, 16);
      put64(z64, size);
      put64(z64, payload.size());
      extra += z64;
      local_extra += z64;
    }
    const std::uint32_t size32 = e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
    const std::uint32_t csize32 = e.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(payload.size());
    const std::uint16_t needed = e.zip64 ? 45 : 20;

    put32(out, 0x04034b50);
    put16(out, needed);
    put16(out, e.flags);
    put16(out, method);
    put16(out, 0);     // time
    put16(out, 0x21);  // date: 1980-01-01
    put32(out, crc);
    put32(out, csize32);
    put32(out, size32);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, static_cast<std::uint32_t>(local_extra.size()));
    out += e.name;
    out += local_extra;
    out += payload;

    put32(central, 0x02014b50);
    put16(central, e.made_by);
    put16(central, needed);
    put16(central, e.flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, csize32);
    put32(central, size32);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, static_cast<std::uint32_t>(extra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, e.external_attributes);
    put32(central, static_cast<std::uint32_t>(offset));
    central += e.name;
    central += extra;
  }
  const std::uint64_t directory_offset = out.size();
  out += central;
  const std::uint64_t count = options.declared_count ? *options.declared_count : entries.size();
  const std::uint32_t directory_size =
      options.directory_size ? *options.directory_size : static_cast<std::uint32_t>(central.size());
  if (options.zip64_end) {
    const std::uint64_t end64_offset = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, options.disk_number);
    put32(out, options.disk_number);
    put64(out, count);
    put64(out, count);
    put64(out, directory_size);
    put64(out, directory_offset);
    put32(out, 0x07064b50);
    put32(out, options.disk_number);
    put64(out, end64_offset);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, options.disk_number);
  put16(out, options.disk_number);
  const std::uint32_t count16 = options.zip64_end ? 0xFFFF : static_cast<std::uint32_t>(count & 0xFFFF);
  put16(out, count16);
  put16(out, count16);
  put32(out, options.zip64_end ? 0xFFFFFFFFu : directory_size);
  put32(out, options.zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory_offset));
  put16(out, 0);
  return out;
}

inline void write_zip(const std::filesystem::path& path, const std::vector<TestZipEntry>& entries,
                      const ZipOptions& options = {}) {
  const std::string bytes = build_zip(entries, options);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace brenmar::testing
