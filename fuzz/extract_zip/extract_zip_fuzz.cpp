// Any bytes given to the extractor as an archive: it answers or refuses, never crashes,
// and never writes anything but plain files and folders inside its destination.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "archive/extract_zip.h"
#include "file_names/file_name_rules.h"
#include "files/file_ops.h"

namespace {

namespace fs = std::filesystem;

struct Place {
  fs::path root;
  fs::path archive;
  fs::path staging;

  Place() {
    std::string pattern = (fs::temp_directory_path() / "extract-zip-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    archive = root / "archive.zip";
    staging = root / "staging";
  }
  ~Place() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Every entry below the staging folder is a plain file or folder, and the root holds
// nothing but the archive and the staging folder.
void check_tree(const Place& place) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(place.staging, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) std::abort();
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) std::abort();
    if ((st.st_mode & 07000) != 0) std::abort();
  }
  int entries = 0;
  for (const auto& e : fs::directory_iterator(place.root, ec)) {
    (void)e;
    ++entries;
  }
  if (entries != 2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Place place;
  static brenmar::WindowsFileNameRules rules;
  static brenmar::SystemFileOps ops;

  std::error_code ec;
  fs::remove_all(place.staging, ec);
  fs::create_directory(place.staging);
  FILE* f = std::fopen(place.archive.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  auto result = brenmar::extract_zip(place.archive, place.staging, rules, ops, 1000, 8 << 20);
  if (result) {
    if (result->empty()) std::abort();
    for (std::size_t i = 0; i < result->size(); ++i) {
      if (i > 0 && !((*result)[i - 1] < (*result)[i])) std::abort();
      struct stat st {};
      if (::lstat((place.staging / (*result)[i]).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) std::abort();
    }
  } else {
    (void)brenmar::extract_error_name(result.error().kind);
  }
  check_tree(place);
  return 0;
}
