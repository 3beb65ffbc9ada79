/*
 * Walks a zip archive's central directory with minizip and hands out entry records and the
 * entries' bytes as stored, still compressed. minizip parses the records through callbacks over a
 * shared Stream, while entry data bypasses both and is read with pread from the position minizip
 * reports. A caller moves with first() and next(), takes a record with current(), may come back to
 * it later with go_to(), then calls open_raw() and repeats read_raw() until it gives 0. At most
 * one entry is open at a time, and moving to another closes it. Failures come back as text.
 */
#include "archive/zip_reader.h"

#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace brenmar {

// minizip reads the records a few bytes at a time; they are served from one window
// of the file, read with a single pread, instead of a system call each.
struct ZipReader::Stream {
  int fd = -1;
  // Taken once when the archive is opened; reads and seeks from the end go by it even if the file
  // changes later.
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  // The errno of a failed read, which minizip asks for through stream_error; nothing here resets
  // it.
  int error = 0;
  std::vector<std::uint8_t> window;
  // The window holds the file's bytes from window_start up to, but not including, window_start +
  // window_length. A length of 0 matches no position, so the first read fills it.
  std::uint64_t window_start = 0;
  std::size_t window_length = 0;
};

namespace {

constexpr std::size_t kNameBufferSize = 65536;  // the format's names are at most 65,535 bytes
constexpr std::size_t kWindowSize = 16384;
constexpr std::size_t kExtraBufferSize = 65536;
constexpr std::uint16_t kAesExtraId = 0x9901;

using Stream = ZipReader::Stream;

// minizip's file functions over a descriptor read with pread.
voidpf ZCALLBACK stream_open(voidpf opaque, const void* /*filename*/, int /*mode*/) {
  // The Stream passed as opaque becomes the handle that the other callbacks receive; the file is
  // already open, so the name and mode play no part.
  return opaque;
}

// Reads into the window from `at`; false on a failure (kept in s->error) or at the end.
bool fill_window(Stream* s, std::uint64_t at) {
  s->window_start = at;
  s->window_length = 0;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(s->window.size(), s->size - at));
  while (s->window_length < want) {
    const ssize_t n = ::pread(s->fd, s->window.data() + s->window_length, want - s->window_length,
                              static_cast<off_t>(at + s->window_length));
    if (n < 0) {
      if (errno == EINTR) continue;
      s->error = errno;
      return false;
    }
    // The file has become shorter than its recorded size; what did arrive is still served.
    if (n == 0) break;
    s->window_length += static_cast<std::size_t>(n);
  }
  return s->window_length > 0;
}

// Copies from the window and refills it whenever the position leaves it. With bytes 0 to 16,383 in
// the window, a read of 100 bytes at 16,300 copies 84, refills at 16,384 and copies 16 more. A
// failure or the end of the file shows as a count below `size`.
uLong ZCALLBACK stream_read(voidpf /*opaque*/, voidpf handle, void* buf, uLong size) {
  auto* s = static_cast<Stream*>(handle);
  std::size_t done = 0;
  while (done < size && s->position < s->size) {
    if (s->position < s->window_start || s->position >= s->window_start + s->window_length) {
      if (!fill_window(s, s->position)) break;
    }
    const std::size_t offset = static_cast<std::size_t>(s->position - s->window_start);
    const std::size_t n = std::min<std::size_t>(size - done, s->window_length - offset);
    std::memcpy(static_cast<char*>(buf) + done, s->window.data() + offset, n);
    done += n;
    s->position += n;
  }
  return static_cast<uLong>(done);
}

uLong ZCALLBACK stream_write(voidpf, voidpf, const void*, uLong) {
  return 0;
}

ZPOS64_T ZCALLBACK stream_tell(voidpf /*opaque*/, voidpf handle) {
  return static_cast<Stream*>(handle)->position;
}

// Only moves the position; the window stays, so a short seek inside it costs no system call. From
// position 1,000, an offset of -22 relative to the current position arrives as a huge unsigned
// number and the sum wraps to 978.
long ZCALLBACK stream_seek(voidpf /*opaque*/, voidpf handle, ZPOS64_T offset, int origin) {
  auto* s = static_cast<Stream*>(handle);
  std::uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = s->position;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = s->size;
      break;
    default:
      return -1;
  }
  // minizip seeks backwards by passing a negative offset through this unsigned
  // argument, so the sum wraps on purpose. A position past the end reads nothing.
  s->position = base + offset;
  return 0;
}

// The descriptor stays open, since it belongs to whoever called open().
int ZCALLBACK stream_close(voidpf, voidpf) {
  return 0;
}

int ZCALLBACK stream_error(voidpf /*opaque*/, voidpf handle) {
  return static_cast<Stream*>(handle)->error;
}

std::string reason(const char* what, int code) {
  return std::string(what) + " (" + std::to_string(code) + ")";
}

constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

// Starts from the last byte, the most significant: the bytes 34 12 (hex) give 0x12, then 0x1234.
// `n` may be at most 8.
std::uint64_t little_endian(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i > 0; --i) v = (v << 8) | p[i - 1];
  return v;
}

// The data of the first extra record with `id`, or none.
std::optional<std::span<const std::uint8_t>> find_extra_field(std::span<const std::uint8_t> extra, std::uint16_t id) {
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto header = static_cast<std::uint16_t>(little_endian(&extra[at], 2));
    const auto size = static_cast<std::size_t>(little_endian(&extra[at + 2], 2));
    if (at + 4 + size > extra.size()) return std::nullopt;
    if (header == id) return extra.subspan(at + 4, size);
    at += 4 + size;
  }
  return std::nullopt;
}

}  // namespace

ZipReader::ZipReader(std::unique_ptr<Stream> stream, void* handle, std::uint64_t entry_count)
    : stream_(std::move(stream)),
      handle_(handle),
      entry_count_(entry_count),
      name_buffer_(kNameBufferSize),
      extra_buffer_(kExtraBufferSize) {}

// minizip keeps the Stream's address, which stays valid because moving the unique_ptr does not
// move the object. Clearing the source's handle keeps its destructor from closing the archive a
// second time.
ZipReader::ZipReader(ZipReader&& other) noexcept
    : stream_(std::move(other.stream_)),
      handle_(other.handle_),
      entry_count_(other.entry_count_),
      entry_open_(other.entry_open_),
      data_next_(other.data_next_),
      data_left_(other.data_left_),
      name_buffer_(std::move(other.name_buffer_)),
      extra_buffer_(std::move(other.extra_buffer_)) {
  other.handle_ = nullptr;
  other.entry_open_ = false;
}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  if (this != &other) {
    // The old handle must be closed while its Stream still exists, so this comes before stream_ is
    // replaced.
    close_entry();
    if (handle_ != nullptr) unzClose(handle_);
    stream_ = std::move(other.stream_);
    handle_ = other.handle_;
    entry_count_ = other.entry_count_;
    entry_open_ = other.entry_open_;
    data_next_ = other.data_next_;
    data_left_ = other.data_left_;
    name_buffer_ = std::move(other.name_buffer_);
    extra_buffer_ = std::move(other.extra_buffer_);
    other.handle_ = nullptr;
    other.entry_open_ = false;
  }
  return *this;
}

ZipReader::~ZipReader() {
  // The body runs before the members are destroyed, so minizip closes while the Stream is still
  // there.
  close_entry();
  if (handle_ != nullptr) unzClose(handle_);
}

// `fd` must stay open as long as the reader is used. Reads use pread, so the descriptor's own
// offset is neither used nor moved.
std::expected<ZipReader, std::string> ZipReader::open(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(reason("the archive cannot be looked at", errno));
  auto stream = std::make_unique<Stream>();
  stream->fd = fd;
  stream->size = static_cast<std::uint64_t>(st.st_size);
  stream->window.resize(kWindowSize);
  zlib_filefunc64_def functions{};
  functions.zopen64_file = stream_open;
  functions.zread_file = stream_read;
  functions.zwrite_file = stream_write;
  functions.ztell64_file = stream_tell;
  functions.zseek64_file = stream_seek;
  functions.zclose_file = stream_close;
  functions.zerror_file = stream_error;
  functions.opaque = stream.get();
  unzFile handle = unzOpen2_64(stream.get(), &functions);
  if (handle == nullptr) return std::unexpected(std::string("not a readable zip archive"));
  unz_global_info64 info{};
  if (const int err = unzGetGlobalInfo64(handle, &info); err != UNZ_OK) {
    unzClose(handle);
    return std::unexpected(reason("the archive's end record cannot be read", err));
  }
  return ZipReader(std::move(stream), handle, info.number_entry);
}

std::expected<bool, std::string> ZipReader::first() {
  close_entry();
  // An empty archive gives false, like the end of the list in next(), and not an error.
  if (entry_count_ == 0) return false;
  const int err = unzGoToFirstFile(handle_);
  if (err != UNZ_OK) return std::unexpected(reason("the central directory cannot be read", err));
  return true;
}

std::expected<bool, std::string> ZipReader::next() {
  close_entry();
  const int err = unzGoToNextFile(handle_);
  if (err == UNZ_END_OF_LIST_OF_FILE) return false;
  if (err != UNZ_OK) return std::unexpected(reason("the central directory cannot be read", err));
  return true;
}

// Needs a successful first(), next() or go_to() before it. The name and extra buffers are reused
// by each call, so the record takes its own copy of the name.
std::expected<ZipEntryRecord, std::string> ZipReader::current() {
  unz_file_info64 info{};
  const int err = unzGetCurrentFileInfo64(handle_, &info, name_buffer_.data(), kNameBufferSize, extra_buffer_.data(),
                                          kExtraBufferSize, nullptr, 0);
  if (err != UNZ_OK) return std::unexpected(reason("an entry's record cannot be read", err));
  unz64_file_pos position{};
  if (const int perr = unzGetFilePos64(handle_, &position); perr != UNZ_OK) {
    return std::unexpected(reason("an entry's position cannot be read", perr));
  }
  ZipEntryRecord record;
  const std::size_t name_length = std::min<std::size_t>(info.size_filename, kNameBufferSize);
  record.raw_name.assign(name_buffer_.data(), name_length);
  record.external_attributes = static_cast<std::uint32_t>(info.external_fa);
  record.made_by = static_cast<std::uint16_t>(info.version);
  record.flags = static_cast<std::uint16_t>(info.flag);
  record.method = static_cast<std::uint16_t>(info.compression_method);
  record.crc = static_cast<std::uint32_t>(info.crc);
  record.compressed_size = info.compressed_size;
  record.uncompressed_size = info.uncompressed_size;
  const std::span<const std::uint8_t> extra_field(extra_buffer_.data(),
                                                  std::min<std::size_t>(info.size_file_extra, kExtraBufferSize));
  record.aes = find_extra_field(extra_field, kAesExtraId).has_value();
  // A size of 0xFFFFFFFF stands for the 64-bit one in the ZIP64 field, which lists
  // only the sizes so marked: the uncompressed size first.
  if (record.uncompressed_size == kMax32 || record.compressed_size == kMax32) {
    auto zip64 = find_extra_field(extra_field, kZip64ExtraId);
    std::size_t at = 0;
    // `at` advances only for a size that was marked. With both marked, the uncompressed size is
    // bytes 0 to 7 and the compressed size bytes 8 to 15; with only the compressed one marked, it
    // is bytes 0 to 7.
    for (std::uint64_t* size : {&record.uncompressed_size, &record.compressed_size}) {
      if (*size != kMax32) continue;
      if (!zip64 || at + 8 > zip64->size()) return std::unexpected(std::string("an entry's ZIP64 sizes are missing"));
      *size = little_endian(zip64->data() + at, 8);
      at += 8;
    }
  }
  // These two values are what go_to() needs to find the entry again.
  record.directory_offset = position.pos_in_zip_directory;
  record.index = position.num_of_file;
  return record;
}

// `entry` must come from current() on the same archive, as its offset and index are handed to
// minizip as they are.
std::expected<void, std::string> ZipReader::go_to(const ZipEntryRecord& entry) {
  close_entry();
  if (entry.index >= entry_count_) return std::unexpected(std::string("an entry index is out of range"));
  unz64_file_pos position{entry.directory_offset, entry.index};
  const int err = unzGoToFilePos64(handle_, &position);
  if (err != UNZ_OK) return std::unexpected(reason("an entry cannot be found again", err));
  return {};
}

// minizip opens whichever entry it stands on, while the data length comes from `entry`, so `entry`
// must describe the current one.
std::expected<void, std::string> ZipReader::open_raw(const ZipEntryRecord& entry) {
  close_entry();
  int method = 0;
  int level = 0;
  // minizip checks the local header against the central record and finds the data.
  const int err = unzOpenCurrentFile2(handle_, &method, &level, 1);
  if (err != UNZ_OK) return std::unexpected(reason("an entry's local header is bad", err));
  // Set before the range check, so that an entry refused there is still closed later; data_left_
  // is 0 until then, so nothing can be read from it.
  entry_open_ = true;
  const std::uint64_t start = unzGetCurrentFileZStreamPos64(handle_);
  // Testing `start` first keeps the subtraction from wrapping. In a file of 1,000 bytes with data
  // at 900, a compressed size of 200 exceeds the 100 left and is refused.
  if (start > stream_->size || entry.compressed_size > stream_->size - start) {
    return std::unexpected(std::string("an entry's data runs past the end of the archive"));
  }
  data_next_ = start;
  data_left_ = entry.compressed_size;
  return {};
}

// Fills the whole buffer unless less of the entry is left, so a short count means its last bytes
// and 0 means its end (or an empty buffer). With 150 bytes left and a buffer of 100, the calls
// give 100, 50 and 0.
std::expected<std::size_t, std::string> ZipReader::read_raw(std::span<std::uint8_t> buffer) {
  if (!entry_open_) return std::unexpected(std::string("no entry is open"));
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), data_left_));
  std::size_t done = 0;
  while (done < want) {
    const ssize_t n = ::pread(stream_->fd, buffer.data() + done, want - done, static_cast<off_t>(data_next_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(reason("the archive cannot be read", errno));
    }
    if (n == 0) return std::unexpected(std::string("the archive ends inside an entry's data"));
    done += static_cast<std::size_t>(n);
    data_next_ += static_cast<std::uint64_t>(n);
  }
  data_left_ -= done;
  return done;
}

// May be called with nothing open or after a move has taken the handle. Zeroing data_left_ keeps
// one entry's remaining length from carrying over to the next.
void ZipReader::close_entry() {
  if (entry_open_ && handle_ != nullptr) unzCloseCurrentFile(handle_);
  entry_open_ = false;
  data_left_ = 0;
}

}  // namespace brenmar
