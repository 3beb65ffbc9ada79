// The floor of the whole-pack benchmark: the engines of the tools it measures (libcurl,
// OpenSSL's SHA-256, libarchive) put together as the install run puts its own work, so
// that the run is judged against the same work done as well as those engines do it.
//
//   whole_pack_floor <ca file> <jobs file> <downloads> <staging> <AddOns>
//
// The jobs file has a line "<folder> <address>" for each add-on. Six download threads,
// each with one curl handle whose connection it keeps from one archive to the next,
// write each archive to <downloads>/<folder>.zip and hash it as it arrives; six
// extraction threads take each archive once it is whole, unpack it with libarchive
// into <staging>, remove it, flush every file and folder it made (each file, then its
// folder, deepest first) and move the add-on's folder into <AddOns>, which is flushed
// at the end. Prints nothing; exits 0 when every add-on is in <AddOns>.
#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <ftw.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 6;

struct Job {
  std::string folder;
  std::string address;
};

std::vector<Job> jobs;
std::string ca, downloads, staging, addons;
std::atomic<std::size_t> next_download{0};
std::atomic<bool> failed{false};

// The archives that are whole, for the extraction threads; -1 ends a thread.
std::mutex ready_mutex;
std::condition_variable ready_changed;
std::queue<long> ready;

void push_ready(long job) {
  {
    std::lock_guard lock(ready_mutex);
    ready.push(job);
  }
  ready_changed.notify_one();
}

struct Download {
  int fd = -1;
  EVP_MD_CTX* sha = nullptr;
};

size_t on_bytes(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<Download*>(user);
  const size_t n = size * count;
  EVP_DigestUpdate(d->sha, data, n);
  for (size_t done = 0; done < n;) {
    const ssize_t w = ::write(d->fd, data + done, n - done);
    if (w <= 0) return 0;
    done += static_cast<size_t>(w);
  }
  return n;
}

void download_thread() {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_bytes);
  EVP_MD_CTX* sha = EVP_MD_CTX_new();
  for (std::size_t i = next_download++; i < jobs.size(); i = next_download++) {
    const std::string path = downloads + "/" + jobs[i].folder + ".zip";
    Download d{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), sha};
    EVP_DigestInit_ex(sha, EVP_sha256(), nullptr);
    curl_easy_setopt(curl, CURLOPT_URL, jobs[i].address.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = d.fd >= 0 && curl_easy_perform(curl) == CURLE_OK && EVP_DigestFinal_ex(sha, digest, &length) == 1;
    if (d.fd >= 0) ::close(d.fd);
    if (!ok) failed = true;
    push_ready(ok ? static_cast<long>(i) : -2);
  }
  EVP_MD_CTX_free(sha);
  curl_easy_cleanup(curl);
}

int flush_entry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type != FTW_F && type != FTW_DP) return 0;
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (type == FTW_DP ? O_DIRECTORY : 0));
  if (fd < 0 || ::fsync(fd) != 0) failed = true;
  if (fd >= 0) ::close(fd);
  return 0;
}

bool extract(const std::string& archive_path) {
  archive* in = archive_read_new();
  archive_read_support_format_zip(in);
  archive* out = archive_write_disk_new();
  // bsdtar's checks; the names are made absolute below, so absolute ones must pass.
  archive_write_disk_set_options(out, ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  bool ok = archive_read_open_filename(in, archive_path.c_str(), 1 << 16) == ARCHIVE_OK;
  archive_entry* entry = nullptr;
  while (ok && archive_read_next_header(in, &entry) == ARCHIVE_OK) {
    // The threads share one working folder: each entry is named below the staging one.
    const std::string name = staging + "/" + archive_entry_pathname(entry);
    archive_entry_set_pathname(entry, name.c_str());
    ok = archive_write_header(out, entry) == ARCHIVE_OK;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int r = ARCHIVE_OK;
    while (ok && (r = archive_read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
      ok = archive_write_data_block(out, block, size, offset) == ARCHIVE_OK;
    }
    ok = ok && r == ARCHIVE_EOF && archive_write_finish_entry(out) == ARCHIVE_OK;
  }
  ok = archive_write_close(out) == ARCHIVE_OK && ok;
  archive_write_free(out);
  archive_read_free(in);
  return ok;
}

void extraction_thread() {
  while (true) {
    long job = 0;
    {
      std::unique_lock lock(ready_mutex);
      ready_changed.wait(lock, [] { return !ready.empty(); });
      job = ready.front();
      ready.pop();
    }
    if (job == -1) return;
    if (job < 0) continue;
    const Job& j = jobs[static_cast<std::size_t>(job)];
    const std::string archive_path = downloads + "/" + j.folder + ".zip";
    const std::string staged = staging + "/" + j.folder;
    if (!extract(archive_path) || ::unlink(archive_path.c_str()) != 0 ||
        ::nftw(staged.c_str(), flush_entry, 16, FTW_DEPTH | FTW_PHYS) != 0 ||
        ::rename(staged.c_str(), (addons + "/" + j.folder).c_str()) != 0) {
      failed = true;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: whole_pack_floor <ca file> <jobs file> <downloads> <staging> <AddOns>\n");
    return 2;
  }
  ca = argv[1];
  downloads = argv[3], staging = argv[4], addons = argv[5];
  std::ifstream list(argv[2]);
  for (Job job; list >> job.folder >> job.address;) jobs.push_back(job);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<std::thread> extractors, downloaders;
  for (int i = 0; i < kThreads; ++i) extractors.emplace_back(extraction_thread);
  for (int i = 0; i < kThreads; ++i) downloaders.emplace_back(download_thread);
  for (std::thread& t : downloaders) t.join();
  for (int i = 0; i < kThreads; ++i) push_ready(-1);
  for (std::thread& t : extractors) t.join();
  flush_entry(addons.c_str(), nullptr, FTW_DP, nullptr);
  curl_global_cleanup();
  return failed || jobs.empty() ? 1 : 0;
}
