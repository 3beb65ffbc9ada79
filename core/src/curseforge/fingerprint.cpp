#include "curseforge/fingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "curseforge/fingerprint_references.h"
#include "files/files.h"
#include "files/open_folder.h"
#include "game/toc.h"
#include "io/unique_fd.h"
#include "json/json_reader.h"

namespace brenmar {

namespace {

constexpr std::uint32_t kMurmurM = 0x5bd1e995;
constexpr std::uint32_t kMurmurSeed = 1;

std::uint32_t murmur2(const unsigned char* p, std::size_t n) {
  std::uint32_t h = kMurmurSeed ^ static_cast<std::uint32_t>(n);
  while (n >= 4) {
    std::uint32_t k = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    k *= kMurmurM;
    k ^= k >> 24;
    k *= kMurmurM;
    h = (h * kMurmurM) ^ k;
    p += 4;
    n -= 4;
  }
  switch (n) {
    case 3:
      h ^= static_cast<std::uint32_t>(p[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= static_cast<std::uint32_t>(p[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= p[0];
      h *= kMurmurM;
      break;
    default:
      break;
  }
  h ^= h >> 13;
  h *= kMurmurM;
  h ^= h >> 15;
  return h;
}

// 1 for the bytes that stay in a file's fingerprint, 0 for tab, LF, CR and space.
constexpr std::array<unsigned char, 256> kKeep = [] {
  std::array<unsigned char, 256> keep{};
  keep.fill(1);
  keep['\t'] = keep['\n'] = keep['\r'] = keep[' '] = 0;
  return keep;
}();

// Moves the kept bytes of p[from, n) down to p[out...]; gives the new end.
std::size_t filter_bytewise(unsigned char* p, std::size_t from, std::size_t n, std::size_t out) {
  for (std::size_t i = from; i < n; ++i) {
    const unsigned char c = p[i];
    p[out] = c;
    out += kKeep[c];
  }
  return out;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BRENMAR_FILTER_SSSE3 1

// For each 8-bit mask of removed bytes: the shuffle that packs the kept bytes of an
// 8-byte half to its front, and how many there are.
struct PackTable {
  alignas(16) std::array<std::array<unsigned char, 16>, 256> shuffle;
  std::array<unsigned char, 256> kept;
};
constexpr PackTable kPack = [] {
  PackTable t{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned k = 0;
    for (unsigned j = 0; j < 8; ++j) {
      if (((mask >> j) & 1) == 0) t.shuffle[mask][k++] = static_cast<unsigned char>(j);
    }
    t.kept[mask] = static_cast<unsigned char>(k);
    for (; k < 16; ++k) t.shuffle[mask][k] = 0x80;  // a zero byte
  }
  return t;
}();

// 16 bytes at a time: find the removed bytes, then pack each half with one shuffle.
// Every store lands at or before the bytes already loaded, so working in place is safe.
__attribute__((target("ssse3"))) std::size_t filter_ssse3(unsigned char* p, std::size_t n) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i high_half = _mm_set1_epi8(8);
  std::size_t out = 0;
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i removed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(removed));
    const unsigned low = mask & 0xFF;
    const unsigned high = mask >> 8;
    const __m128i low_order = _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[low].data()));
    const __m128i high_order =
        _mm_add_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kPack.shuffle[high].data())), high_half);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + out), _mm_shuffle_epi8(v, low_order));
    out += kPack.kept[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + out), _mm_shuffle_epi8(v, high_order));
    out += kPack.kept[high];
  }
  return filter_bytewise(p, i, n, out);
}
#endif

// Removes the white space bytes in place; gives the filtered length.
std::size_t filter_in_place(unsigned char* p, std::size_t n) {
#ifdef BRENMAR_FILTER_SSSE3
  static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
  if (has_ssse3) return filter_ssse3(p, n);
#endif
  return filter_bytewise(p, 0, n, 0);
}

// Reads the plain file open at `fd` into `buffer` under the caps; the bytes read, or
// none. The file is opened without following links and the opened descriptor checked,
// which gives the same answers as looking first, without a window in which a name can
// change.
std::optional<std::size_t> read_capped(const UniqueFd& fd, std::uint64_t& total, std::vector<unsigned char>& buffer) {
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  total += size;
  if (size > kFingerprintFileCap || total > kFingerprintPassCap) return std::nullopt;
  // One byte of room beyond the size shows a file that grew while it was read.
  std::size_t room = static_cast<std::size_t>(size) + 1;
  if (buffer.size() < room) buffer.resize(room);
  std::size_t got = 0;
  while (true) {
    if (got == buffer.size()) {
      if (got > kFingerprintFileCap) return std::nullopt;
      buffer.resize(std::min<std::size_t>(buffer.size() * 2, kFingerprintFileCap + 1));
    }
    const ssize_t r = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got > kFingerprintFileCap) return std::nullopt;
  if (got > size) {
    total += got - size;
    if (total > kFingerprintPassCap) return std::nullopt;
  }
  return got;
}

// Opens the files of one add-on folder's tree below the folder held open, each folder
// on the way opened from the one above without following a link; the folder of the
// last file opened serves the next one of the same folder.
class TreeFiles {
 public:
  TreeFiles(const OpenFolder& root, std::string_view name) : root_(root), prefix_(std::string(name) + "/") {}

  // The file at `relative` ("<name>/.../<file>"), opened for reading; invalid when it
  // cannot be.
  UniqueFd open(const std::string& relative) {
    const std::string_view rest = std::string_view(relative).substr(prefix_.size());
    const std::size_t slash = rest.rfind('/');
    if (slash == std::string_view::npos) return opened(root_.open_file(rest));
    const std::string_view folder = rest.substr(0, slash);
    if (!below_ || below_name_ != folder) {
      below_.reset();
      auto found = root_.beneath(std::filesystem::path(folder));
      if (!found) return UniqueFd();
      below_ = std::move(*found);
      below_name_ = std::string(folder);
    }
    return opened(below_->open_file(rest.substr(slash + 1)));
  }

  std::filesystem::path path_of(const std::string& relative) const {
    return root_.path() / std::string_view(relative).substr(prefix_.size());
  }

 private:
  static UniqueFd opened(std::expected<UniqueFd, int> fd) { return fd ? std::move(*fd) : UniqueFd(); }

  const OpenFolder& root_;
  std::string prefix_;
  std::optional<OpenFolder> below_;
  std::string below_name_;
};

// The fingerprint of one counted file, read into `buffer` (kept for the next file).
std::optional<std::uint32_t> fingerprint_of_file(const UniqueFd& fd, std::uint64_t& total,
                                                 std::vector<unsigned char>& buffer) {
  auto got = read_capped(fd, total, buffer);
  if (!got) return std::nullopt;
  const std::size_t n = filter_in_place(buffer.data(), *got);
  return murmur2(buffer.data(), n);
}

// The walk's map from key to the file's path from the walk's root, as spelled.
using FileMap = std::unordered_map<std::string, std::string>;

// Whether a walk that lists each folder's files in name order, then goes down into its
// folders from the last name to the first, meets `a` after `b`: of two files under one
// key, the later one counts.
bool listed_later(std::string_view a, std::string_view b) {
  while (true) {
    const std::size_t sa = a.find('/');
    const std::size_t sb = b.find('/');
    const std::string_view pa = a.substr(0, sa);
    const std::string_view pb = b.substr(0, sb);
    const bool a_file = sa == std::string_view::npos;
    const bool b_file = sb == std::string_view::npos;
    if (a_file != b_file) return b_file;  // a folder's files come before what is below it
    if (a_file) return pa > pb;           // files in name order
    if (pa != pb) return pa < pb;         // folders from the last name to the first
    a.remove_prefix(sa + 1);
    b.remove_prefix(sb + 1);
  }
}

std::optional<FileMap> walk_fingerprint_tree(const OpenFolder& folder, std::string_view name) {
  FileMap files;
  const bool walked = walk_held_tree(
      folder, std::string(name),
      [&](const OpenFolder&, const LookedEntry& e, const std::string& relative) {
        if (!is_valid_utf8(e.name)) return false;
        if (e.type == EntryType::Link || e.type == EntryType::Folder) return true;
        // Files, and anything else that is not a folder or a link: such an entry counts
        // toward the limit, and fails the fingerprint only when it is referenced.
        auto [at, added] = files.try_emplace(fingerprint_lower(relative), relative);
        if (!added && listed_later(relative, at->second)) at->second = relative;
        return files.size() <= kFingerprintTreeFiles;
      },
      false);
  if (!walked) return std::nullopt;
  return files;
}

// One counted file: its key and its path from the walk's root, as spelled.
struct CountedFile {
  std::string key;
  std::string relative;
};

std::optional<std::vector<CountedFile>> list_files(const OpenFolder& folder, std::string_view name) {
  auto map = walk_fingerprint_tree(folder, name);
  if (!map) return std::nullopt;

  std::vector<std::string> work;
  for (const auto& [key, path] : *map) {
    if (std::count(key.begin(), key.end(), '/') != 1) continue;
    // The TOC-file rule looks at the name on disk; the key only places the file.
    if (is_addon_toc_name(name, std::string_view(path).substr(path.rfind('/') + 1))) work.push_back(key);
  }
  // Taken from the stack in key order, so every run reads the same files in turn.
  std::sort(work.begin(), work.end(), std::greater<>());
  std::unordered_set<std::string> result;
  if (const std::string bindings = fingerprint_lower(std::string(name) + "/bindings.xml"); map->contains(bindings)) {
    result.insert(bindings);
  }

  std::unordered_set<std::string> taken;
  std::uint64_t parse_total = 0;
  TreeFiles tree(folder, name);
  while (!work.empty()) {
    std::string key = std::move(work.back());
    work.pop_back();
    if (!taken.insert(key).second) continue;
    const auto found = map->find(key);
    if (found == map->end()) continue;
    result.insert(key);
    const bool is_toc = key.ends_with(".toc");
    const bool is_xml = key.ends_with(".xml");
    if (!is_toc && !is_xml) continue;
    std::vector<unsigned char> buffer;
    auto got = read_capped(tree.open(found->second), parse_total, buffer);
    if (!got) return std::nullopt;
    const std::string text = decode_toc_text(std::string(reinterpret_cast<const char*>(buffer.data()), *got));
    const std::vector<std::string> references = is_toc ? toc_listed_files(text) : xml_included_files(text);
    const std::string_view here = std::string_view(key).substr(0, key.rfind('/'));
    for (const std::string& reference : references) {
      if (auto target = resolve_fingerprint_reference(here, reference)) work.push_back(std::move(*target));
    }
  }

  std::vector<CountedFile> list;
  list.reserve(result.size());
  for (const std::string& key : result) list.push_back({key, map->at(key)});
  std::sort(list.begin(), list.end(), [](const CountedFile& a, const CountedFile& b) { return a.key < b.key; });
  return list;
}

std::optional<std::uint32_t> folder_fingerprint_with(const OpenFolder& folder, std::string_view name,
                                                     std::vector<unsigned char>& buffer) {
  auto files = list_files(folder, name);
  if (!files) return std::nullopt;
  std::vector<std::uint32_t> numbers;
  numbers.reserve(files->size());
  std::uint64_t total = 0;
  TreeFiles tree(folder, name);
  for (const CountedFile& file : *files) {
    auto number = fingerprint_of_file(tree.open(file.relative), total, buffer);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  return folder_fingerprint(numbers);
}

// The add-on folder at `path`, never through a link at its last part.
std::optional<OpenFolder> open_addon_tree(const std::filesystem::path& path) {
  auto fd = open_real_folder(AT_FDCWD, path.c_str());
  if (!fd) return std::nullopt;
  return OpenFolder(std::move(*fd), path);
}

}  // namespace

std::uint32_t file_fingerprint(std::string_view bytes) {
  std::vector<unsigned char> copy(bytes.begin(), bytes.end());
  const std::size_t n = filter_in_place(copy.data(), copy.size());
  return murmur2(copy.data(), n);
}

void sort_fingerprints(std::vector<std::uint32_t>& fingerprints) {
  std::sort(fingerprints.begin(), fingerprints.end());
}

std::uint32_t folder_fingerprint(std::span<const std::uint32_t> fingerprints) {
  std::vector<std::uint32_t> sorted(fingerprints.begin(), fingerprints.end());
  sort_fingerprints(sorted);
  std::string text;
  text.reserve(sorted.size() * 10);
  for (std::uint32_t f : sorted) text += std::to_string(f);
  return file_fingerprint(text);
}

std::optional<std::vector<FingerprintFile>> list_fingerprint_files(const std::filesystem::path& folder,
                                                                   std::string_view name) {
  const std::optional<OpenFolder> opened = open_addon_tree(folder);
  if (!opened) return std::nullopt;
  auto files = list_files(*opened, name);
  if (!files) return std::nullopt;
  const TreeFiles tree(*opened, name);
  std::vector<FingerprintFile> list;
  list.reserve(files->size());
  for (CountedFile& file : *files) list.push_back({std::move(file.key), tree.path_of(file.relative)});
  return list;
}

std::optional<std::string> read_fingerprint_file(const std::filesystem::path& path, std::uint64_t& total) {
  std::vector<unsigned char> buffer;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  auto got = read_capped(fd, total, buffer);
  if (!got) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(buffer.data()), *got);
}

std::optional<std::uint32_t> addon_folder_fingerprint(const std::filesystem::path& folder, std::string_view name) {
  const std::optional<OpenFolder> opened = open_addon_tree(folder);
  if (!opened) return std::nullopt;
  return addon_folder_fingerprint(*opened, name);
}

std::optional<std::uint32_t> addon_folder_fingerprint(const OpenFolder& folder, std::string_view name) {
  std::vector<unsigned char> buffer;
  return folder_fingerprint_with(folder, name, buffer);
}

std::vector<std::optional<std::uint32_t>> addon_folder_fingerprints(const std::filesystem::path& addons_folder,
                                                                    std::span<const std::string> names,
                                                                    unsigned workers) {
  std::vector<std::optional<std::uint32_t>> results(names.size());
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mu;
  auto work = [&] {
    try {
      std::vector<unsigned char> buffer;
      for (std::size_t i = next++; i < names.size(); i = next++) {
        const std::optional<OpenFolder> opened = open_addon_tree(addons_folder / names[i]);
        results[i] = opened ? folder_fingerprint_with(*opened, names[i], buffer) : std::nullopt;
      }
    } catch (...) {
      std::lock_guard lock(failure_mu);
      if (!failure) failure = std::current_exception();
      next = names.size();
    }
  };
  const std::size_t threads = std::min<std::size_t>(workers, names.size());
  if (threads <= 1) {
    work();
  } else {
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        pool.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer threads do the same work
      }
    }
    work();
  }
  if (failure) std::rethrow_exception(failure);
  return results;
}

}  // namespace brenmar
