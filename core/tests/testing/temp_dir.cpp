/*
 * Creates and removes a uniquely named folder for a test, and offers small helpers that write,
 * read and date files by path.
 */
#include "testing/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace brenmar::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brenmar-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failures there instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void set_mtime(const std::filesystem::path& path, std::int64_t ms) {
  // Access time, then modification time: 1500 ms becomes 1 s and 500,000,000 ns.
  const struct timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace brenmar::testing
