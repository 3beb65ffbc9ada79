#include "archive/extract_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "archive/zip_reader.h"
#include "file_names/relative_path.h"
#include "file_names/safe_paths.h"
#include "files/files.h"
#include "game/toc.h"
#include "json/json_reader.h"
#include "sort/compare.h"

namespace brenmar {

namespace {

using EK = ExtractError::Kind;

constexpr std::size_t kChunk = 65536;
// A deflated entry of up to this many bytes, either way, is inflated in one call from
// one read of its data (about twice as fast as zlib a chunk at a time); a larger one,
// and one that call does not inflate to exactly its declared size, goes a chunk at a
// time, which tells what is wrong with it.
constexpr std::uint64_t kWholeEntryBytes = 2 << 20;
// The inflated bytes of a whole entry reach the writer in pieces of this size, each
// counted, checked, written and hashed while it is in the cache.
constexpr std::size_t kWholePiece = 262144;
constexpr std::string_view kTooLong = "a name is too long";

struct KeptEntry {
  std::string path;
  ZipEntryRecord record;
  EntryKind kind;
};

// The folder `name` in the open `above`, made when missing, opened. A link there gives
// Link; anything else that is no folder NotAFolder, or Write when it is the entry's
// own folder (`last`).
std::expected<OpenFolder, ExtractError> open_or_make(const OpenFolder& above, std::string_view name, bool last,
                                                     const FileNameRules& rules, FileOps& ops) {
  auto opened = above.child(name);
  if (opened) return std::move(*opened);
  if (opened.error() == ENOENT) {
    if (auto made = ops.make_folder_in(above, name); !made && made.error() != EEXIST) {
      return std::unexpected(extract_write_error(made.error()));
    }
    opened = above.child(name);
    if (opened) return std::move(*opened);
  }
  if (auto info = above.look(name)) {
    if (is_link_entry(*info, rules)) return std::unexpected(ExtractError::of(EK::Link));
    if (info->type != EntryType::Folder && !last) return std::unexpected(ExtractError::of(EK::NotAFolder));
  }
  return std::unexpected(extract_write_error(opened.error()));
}

// The folders of the entry being written, opened one below the other from the
// destination. Entries come grouped by folder, so the chain of one entry mostly serves
// the next as it is: only the parts past the common prefix are opened (and made when
// missing), each in the folder above it. It holds at most kMaxEntryPathParts
// descriptors.
class FolderChain {
 public:
  FolderChain(const OpenFolder& root, const FileNameRules& rules, FileOps& ops)
      : root_(root), rules_(rules), ops_(ops) {}

  // The open folder of `parts` below the destination. `folder_entry`: the last part is
  // the entry itself, a folder entry.
  std::expected<const OpenFolder*, ExtractError> reach(std::span<const std::string_view> parts, bool folder_entry) {
    std::size_t keep = 0;
    while (keep < names_.size() && keep < parts.size() && names_[keep] == parts[keep]) ++keep;
    names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(keep), names_.end());
    folders_.erase(folders_.begin() + static_cast<std::ptrdiff_t>(keep), folders_.end());
    for (std::size_t i = keep; i < parts.size(); ++i) {
      const OpenFolder& above = folders_.empty() ? root_ : folders_.back();
      auto opened = open_or_make(above, parts[i], folder_entry && i + 1 == parts.size(), rules_, ops_);
      if (!opened) return std::unexpected(opened.error());
      names_.emplace_back(parts[i]);
      folders_.push_back(std::move(*opened));
    }
    return folders_.empty() ? &root_ : &folders_.back();
  }

 private:
  const OpenFolder& root_;
  const FileNameRules& rules_;
  FileOps& ops_;
  std::vector<std::string> names_;
  std::vector<OpenFolder> folders_;
};

// Counts and writes what one entry yields. Every chunk is counted against the
// archive's byte limit and the entry's declared size before it is written.
class EntryWriter {
 public:
  EntryWriter(FileOps& ops, int fd, std::uint64_t declared, std::uint64_t max_bytes, std::uint64_t& total, Sha256* hash)
      : ops_(ops), fd_(fd), declared_(declared), max_bytes_(max_bytes), total_(total), hash_(hash) {}

  std::expected<void, ExtractError> take(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    total_ = size > UINT64_MAX - total_ ? UINT64_MAX : total_ + size;
    if (total_ > max_bytes_) return std::unexpected(ExtractError::of(EK::ArchiveTooLarge));
    count_ += size;
    if (count_ > declared_) return std::unexpected(ExtractError::of(EK::SizeMismatch));
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, data, size));
    if (auto w = ops_.write(fd_, std::span(data, size)); !w) return std::unexpected(extract_write_error(w.error()));
    // Hashed once written, while the chunk is still in the cache.
    if (hash_ != nullptr) hash_->update(std::span(data, size));
    return {};
  }

  std::uint64_t count() const { return count_; }
  std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }

 private:
  FileOps& ops_;
  int fd_;
  std::uint64_t declared_;
  std::uint64_t max_bytes_;
  std::uint64_t& total_;
  Sha256* hash_;
  std::uint64_t count_ = 0;
  std::uint32_t crc_ = 0;
};

// A raw-deflate stream.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

// One raw-deflate stream, reset for each whole entry rather than made anew.
class WholeInflater {
 public:
  // `in` inflated into `out` in one call; the bytes made, or none when the stream is
  // corrupt or does not end within `out`.
  std::optional<std::size_t> inflate_into(std::span<std::uint8_t> in, std::span<std::uint8_t> out) {
    z_stream& z = inflater_.stream();
    if (!inflater_.ok() || inflateReset(&z) != Z_OK) return std::nullopt;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) return std::nullopt;
    return out.size() - z.avail_out;
  }

 private:
  Inflater inflater_;
};

struct Buffers {
  std::array<std::uint8_t, kChunk> in{};
  std::array<std::uint8_t, kChunk> out{};
  // For whole entries; when it cannot start, every entry goes a chunk at a time.
  WholeInflater whole;
  std::vector<std::uint8_t> whole_in;
  std::vector<std::uint8_t> whole_out;
};

// The entry open in `reader` inflated in one call into buffers.whole_out; false when
// it is no deflated entry of a size for that, or does not inflate to exactly
// `declared` bytes (the entry must then be read again a chunk at a time).
bool inflate_whole(ZipReader& reader, const ZipEntryRecord& record, Buffers& buffers) {
  if (record.method != Z_DEFLATED || record.uncompressed_size > kWholeEntryBytes || record.compressed_size == 0 ||
      record.compressed_size > kWholeEntryBytes) {
    return false;
  }
  // The buffers only grow, so that no entry pays for zeroing them.
  const auto compressed = static_cast<std::size_t>(record.compressed_size);
  if (buffers.whole_in.size() < compressed) buffers.whole_in.resize(compressed);
  auto n = reader.read_raw(std::span(buffers.whole_in.data(), compressed));
  if (!n || *n != compressed) return false;
  const auto declared = static_cast<std::size_t>(record.uncompressed_size);
  // One byte of room past the declared size tells an entry that yields more.
  if (buffers.whole_out.size() < declared + 1) buffers.whole_out.resize(declared + 1);
  const auto produced = buffers.whole.inflate_into(std::span(buffers.whole_in.data(), *n),
                                                   std::span(buffers.whole_out.data(), declared + 1));
  return produced == declared;
}

std::expected<void, ExtractError> copy_stored(ZipReader& reader, EntryWriter& writer, Buffers& buffers) {
  while (true) {
    auto n = reader.read_raw(buffers.out);
    if (!n) return std::unexpected(ExtractError::unreadable(n.error()));
    if (*n == 0) return {};
    if (auto t = writer.take(buffers.out.data(), *n); !t) return t;
  }
}

std::expected<void, ExtractError> copy_deflated(ZipReader& reader, EntryWriter& writer, Buffers& buffers) {
  Inflater inflater;
  if (!inflater.ok()) return std::unexpected(ExtractError::unreadable("the decompressor cannot start"));
  z_stream& z = inflater.stream();
  bool input_ended = false;
  while (true) {
    if (z.avail_in == 0 && !input_ended) {
      auto n = reader.read_raw(buffers.in);
      if (!n) return std::unexpected(ExtractError::unreadable(n.error()));
      input_ended = *n == 0;
      z.next_in = buffers.in.data();
      z.avail_in = static_cast<uInt>(*n);
    }
    z.next_out = buffers.out.data();
    z.avail_out = static_cast<uInt>(buffers.out.size());
    const int r = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = buffers.out.size() - z.avail_out;
    if ((r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) || (r == Z_BUF_ERROR && z.avail_in != 0)) {
      return std::unexpected(ExtractError::unreadable("an entry's compressed data is corrupt"));
    }
    if (auto t = writer.take(buffers.out.data(), produced); !t) return t;
    if (r == Z_STREAM_END) return {};
    if (produced == 0 && z.avail_in == 0 && input_ended) {
      return std::unexpected(ExtractError::unreadable("an entry's compressed data ends early"));
    }
  }
}

std::expected<void, ExtractError> write_file_entry(ZipReader& reader, const KeptEntry& entry, const OpenFolder& folder,
                                                   std::string_view name, const FileNameRules& rules, FileOps& ops,
                                                   std::uint64_t max_bytes, std::uint64_t& total, Buffers& buffers,
                                                   std::vector<ExtractedFile>* written) {
  if (auto moved = reader.go_to(entry.record); !moved) return std::unexpected(ExtractError::unreadable(moved.error()));
  auto record = reader.current();
  if (!record) return std::unexpected(ExtractError::unreadable(record.error()));
  if ((record->flags & 1) != 0) return std::unexpected(ExtractError::unreadable("an entry is encrypted"));
  if (record->aes) return std::unexpected(ExtractError::unreadable("an entry is AES-encrypted"));
  if (record->method != 0 && record->method != Z_DEFLATED) {
    return std::unexpected(ExtractError::unreadable("an entry uses an unsupported compression method (" +
                                                    std::to_string(record->method) + ")"));
  }
  if (auto opened = reader.open_raw(*record); !opened) return std::unexpected(ExtractError::unreadable(opened.error()));
  const bool whole = inflate_whole(reader, *record, buffers);
  if (!whole && record->method == Z_DEFLATED) {
    // Read again from its start, a chunk at a time.
    if (auto opened = reader.open_raw(*record); !opened) {
      return std::unexpected(ExtractError::unreadable(opened.error()));
    }
  }

  auto file = ops.create_file_in(folder, name, CreateMode::Replace);
  if (!file) {
    if (auto info = folder.look(name); info && is_link_entry(*info, rules)) {
      return std::unexpected(ExtractError::of(EK::Link));
    }
    return std::unexpected(extract_write_error(file.error()));
  }
  std::optional<Sha256> hash;
  if (written != nullptr) hash.emplace();
  EntryWriter writer(ops, file->get(), entry.record.uncompressed_size, max_bytes, total, hash ? &*hash : nullptr);
  std::expected<void, ExtractError> copied;
  if (whole) {
    const std::size_t size = static_cast<std::size_t>(record->uncompressed_size);
    for (std::size_t at = 0; at < size && copied; at += kWholePiece) {
      copied = writer.take(buffers.whole_out.data() + at, std::min(kWholePiece, size - at));
    }
  } else {
    copied = record->method == 0 ? copy_stored(reader, writer, buffers) : copy_deflated(reader, writer, buffers);
  }
  if (!copied) return copied;
  reader.close_entry();
  if (writer.crc() != record->crc) return std::unexpected(ExtractError::unreadable("an entry's CRC-32 does not match"));
  if (writer.count() != entry.record.uncompressed_size) {
    return std::unexpected(ExtractError::unreadable("an entry yields fewer bytes than its declared size"));
  }
  // The file's writing to the disk starts now, so that the flush of the staged folders
  // before they move (flush_staged_tree) mostly finds it done.
  (void)::sync_file_range(file->get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (auto closed = ops.close_file(std::move(*file)); !closed)
    return std::unexpected(extract_write_error(closed.error()));
  if (hash) written->push_back({entry.path, writer.count(), hash->finish()});
  return {};
}

}  // namespace

ExtractError ExtractError::unreadable(std::string_view reason) {
  return ExtractError{Kind::Unreadable, {}, std::string(reason), {}, {}};
}

ExtractError ExtractError::no_toc(std::string_view folder) {
  return ExtractError{Kind::NoToc, {}, {}, std::string(folder), {}};
}

ExtractError ExtractError::from_folder_error(const FolderError& error) {
  using FK = FolderError::Kind;
  switch (error.kind) {
    case FK::EmptyPath:
      return of(Kind::EmptyPath);
    case FK::AbsolutePath:
      return of(Kind::AbsolutePath);
    case FK::ParentPart:
      return of(Kind::ParentPart);
    case FK::DotPart:
      return of(Kind::DotPart);
    case FK::EmptyPart:
      return of(Kind::EmptyPart);
    case FK::NulByte:
      return of(Kind::NulByte);
    case FK::NameRefused:
      return ExtractError{Kind::NameRefused, error.platform, error.message, {}, {}};
    case FK::AlreadyThere:
      return of(Kind::AlreadyThere);
    case FK::Link:
      return of(Kind::Link);
    case FK::NotAFolder:
      return of(Kind::NotAFolder);
    case FK::RootNotFolder:
      return of(Kind::RootNotFolder);
    case FK::WriteFailed:
    case FK::UndoFailed:
      return write(error.failure);
    default:
      return ExtractError{Kind::IoText, {}, error.message, {}, {}};
  }
}

std::string_view extract_error_name(ExtractError::Kind kind) {
  switch (kind) {
    case EK::EmptyPath:
      return "EmptyPath";
    case EK::AbsolutePath:
      return "AbsolutePath";
    case EK::ParentPart:
      return "ParentPart";
    case EK::DotPart:
      return "DotPart";
    case EK::EmptyPart:
      return "EmptyPart";
    case EK::NulByte:
      return "NulByte";
    case EK::NameRefused:
      return "NameRefused";
    case EK::AlreadyThere:
      return "AlreadyThere";
    case EK::Link:
      return "Link";
    case EK::NotAFolder:
      return "NotAFolder";
    case EK::RootNotFolder:
      return "RootNotFolder";
    case EK::IoText:
      return "IoText";
    case EK::NameNotText:
      return "NameNotText";
    case EK::LinkEntry:
      return "LinkEntry";
    case EK::OtherEntry:
      return "OtherEntry";
    case EK::TooManyEntries:
      return "TooManyEntries";
    case EK::ArchiveTooLarge:
      return "ArchiveTooLarge";
    case EK::Unreadable:
      return "Unreadable";
    case EK::Encrypted:
      return "Encrypted";
    case EK::SizeMismatch:
      return "SizeMismatch";
    case EK::NoFolder:
      return "NoFolder";
    case EK::NoToc:
      return "NoToc";
    case EK::Write:
      return "Write";
  }
  return "Unreadable";
}

ExtractError extract_write_error(int errno_value) {
  return ExtractError::write(classify_write_error(errno_value));
}

std::expected<void, ExtractError> check_archive_entry_name(EntryNameTable& table, std::string_view path, bool folder) {
  const FileNameRules& rules = table.rules_;
  auto& nodes = table.nodes_;
  auto& children = table.children_;
  if (auto message = rules.check_file_name(path)) {
    return std::unexpected(
        ExtractError{EK::NameRefused, std::string(rules.platform_name()), std::string(*message), {}, {}});
  }
  const std::vector<std::string_view> parts = split_relative_path(path);
  if (path.size() > kMaxEntryPathBytes || parts.size() > kMaxEntryPathParts) {
    return std::unexpected(
        ExtractError{EK::NameRefused, std::string(rules.platform_name()), std::string(kTooLong), {}, {}});
  }
  std::size_t parent = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool is_folder = i + 1 < parts.size() || folder;
    std::string key(sizeof(parent), '\0');
    std::memcpy(key.data(), &parent, sizeof(parent));
    key += rules.fold_name(parts[i]);
    auto [it, inserted] = children.try_emplace(std::move(key), nodes.size());
    if (inserted) {
      nodes.push_back({std::string(parts[i]), is_folder});
    } else {
      const auto& seen = nodes[it->second];
      // Only a folder may come again, and only spelled exactly as before; ancestors
      // matched already, so comparing this part compares the whole path.
      if (!(seen.folder && is_folder && seen.spelling == parts[i])) {
        return std::unexpected(ExtractError::of(EK::AlreadyThere));
      }
    }
    parent = it->second;
  }
  return {};
}

EntryKind entry_kind(std::string_view raw_name, std::uint32_t external_attributes) {
  const std::uint32_t mode = external_attributes >> 16;
  if (mode != 0 && (mode & 0xA000U) == 0xA000U) return EntryKind::Link;
  if (!raw_name.empty() && (raw_name.back() == '/' || raw_name.back() == '\\')) return EntryKind::Folder;
  return EntryKind::File;
}

std::expected<std::string, ExtractError> check_entry_path(std::string_view raw_name, EntryKind kind,
                                                          EntryNameTable& table) {
  if (kind == EntryKind::Link) return std::unexpected(ExtractError::of(EK::LinkEntry));
  std::string_view name = raw_name;
  if (kind == EntryKind::Folder && name.ends_with('/')) name.remove_suffix(1);
  if (!is_valid_utf8(name)) return std::unexpected(ExtractError::of(EK::NameNotText));
  auto checked = check_relative_path(name);
  if (!checked) return std::unexpected(ExtractError::from_folder_error(checked.error()));
  if (auto learnt = check_archive_entry_name(table, *checked, kind == EntryKind::Folder); !learnt) {
    return std::unexpected(learnt.error());
  }
  return std::move(*checked);
}

std::vector<std::string_view> ancestor_folders(std::string_view path) {
  std::vector<std::string_view> out;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    out.push_back(path.substr(0, slash));
  }
  return out;
}

std::optional<std::string> top_level_folder(std::string_view path, EntryKind kind) {
  const std::size_t slash = path.find('/');
  if (slash != std::string_view::npos) return std::string(path.substr(0, slash));
  if (kind == EntryKind::Folder) return std::string(path);
  return std::nullopt;
}

namespace {

// Where the entries go, opened once the first pass has passed: the path form opens its
// destination only then, so that an archive refused in that pass never looks at it.
using OpenDestination = std::function<std::expected<const OpenFolder*, ExtractError>()>;

// Whether the top-level folder `name` of the open destination holds a TOC file of its own.
bool has_own_toc(const OpenFolder& destination, const std::string& name) {
  auto folder = destination.child(name);
  if (!folder) return false;
  const auto entries = read_open_folder(folder->fd(), false);
  return entries && std::any_of(entries->begin(), entries->end(), [&](const LookedEntry& e) {
           return e.type == EntryType::File && is_addon_toc_name(name, e.name);
         });
}

std::expected<std::vector<std::string>, ExtractError> extract_into(const std::filesystem::path& archive,
                                                                   const OpenDestination& open_destination,
                                                                   const FileNameRules& rules, FileOps& ops,
                                                                   std::uint64_t max_entries, std::uint64_t max_bytes,
                                                                   std::vector<ExtractedFile>* written) {
  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return std::unexpected(extract_write_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(extract_write_error(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(ExtractError::unreadable("the archive is not a file"));
  auto opened = ZipReader::open(fd.get());
  if (!opened) return std::unexpected(ExtractError::unreadable(opened.error()));
  ZipReader& reader = *opened;

  // First pass: every entry checked, nothing written.
  EntryNameTable table(rules);
  std::vector<KeptEntry> kept;
  std::uint64_t count = 0;
  auto more = reader.first();
  while (true) {
    if (!more) return std::unexpected(ExtractError::unreadable(more.error()));
    if (!*more) break;
    auto record = reader.current();
    if (!record) return std::unexpected(ExtractError::unreadable(record.error()));
    if ((record->flags & 1) != 0) return std::unexpected(ExtractError::of(EK::Encrypted));
    const EntryKind kind = entry_kind(record->raw_name, record->external_attributes);
    if (++count > max_entries) return std::unexpected(ExtractError::of(EK::TooManyEntries));
    auto path = check_entry_path(record->raw_name, kind, table);
    if (!path) return std::unexpected(path.error());
    kept.push_back({std::move(*path), std::move(*record), kind});
    more = reader.next();
  }

  std::vector<std::string> folders;
  for (const KeptEntry& entry : kept) {
    if (auto top = top_level_folder(entry.path, entry.kind)) folders.push_back(std::move(*top));
  }
  sort_unique_texts(folders);
  if (folders.empty()) return std::unexpected(ExtractError::of(EK::NoFolder));

  auto destination = open_destination();
  if (!destination) return std::unexpected(destination.error());
  // Second pass: the entries under top-level folders, written in directory order, each
  // folder made and opened in the one above it and each file made in its open folder.
  auto buffers = std::make_unique<Buffers>();
  FolderChain chain(**destination, rules, ops);
  std::uint64_t total = 0;
  for (const KeptEntry& entry : kept) {
    if (entry.kind == EntryKind::File && entry.path.find('/') == std::string::npos) continue;
    auto checked = checked_relative_path(entry.path, rules);
    if (!checked) return std::unexpected(ExtractError::from_folder_error(checked.error()));
    const std::vector<std::string_view> parts = split_relative_path(*checked);
    if (entry.kind == EntryKind::Folder) {
      if (auto made = chain.reach(parts, true); !made) return std::unexpected(made.error());
      continue;
    }
    auto folder = chain.reach(std::span(parts).first(parts.size() - 1), false);
    if (!folder) return std::unexpected(folder.error());
    if (auto done =
            write_file_entry(reader, entry, **folder, parts.back(), rules, ops, max_bytes, total, *buffers, written);
        !done) {
      return std::unexpected(done.error());
    }
  }

  for (const std::string& folder : folders) {
    if (!has_own_toc(**destination, folder)) return std::unexpected(ExtractError::no_toc(folder));
  }
  return folders;
}

}  // namespace

std::expected<std::vector<std::string>, ExtractError> extract_zip(const std::filesystem::path& archive,
                                                                  const OpenFolder& destination,
                                                                  const FileNameRules& rules, FileOps& ops,
                                                                  std::uint64_t max_entries, std::uint64_t max_bytes,
                                                                  std::vector<ExtractedFile>* written) {
  const OpenDestination given = [&]() -> std::expected<const OpenFolder*, ExtractError> { return &destination; };
  return extract_into(archive, given, rules, ops, max_entries, max_bytes, written);
}

std::expected<std::vector<std::string>, ExtractError> extract_zip(const std::filesystem::path& archive,
                                                                  const std::filesystem::path& destination,
                                                                  const FileNameRules& rules, FileOps& ops,
                                                                  std::uint64_t max_entries, std::uint64_t max_bytes,
                                                                  std::vector<ExtractedFile>* written) {
  std::optional<OpenFolder> opened;
  const OpenDestination open_path = [&]() -> std::expected<const OpenFolder*, ExtractError> {
    auto folder = OpenFolder::open(destination);
    if (!folder) {
      if (folder.error() == ENOTDIR) return std::unexpected(ExtractError::of(EK::RootNotFolder));
      return std::unexpected(ExtractError{EK::IoText, {}, std::strerror(folder.error()), {}, {}});
    }
    opened = std::move(*folder);
    return &*opened;
  };
  return extract_into(archive, open_path, rules, ops, max_entries, max_bytes, written);
}

}  // namespace brenmar
