// BenchNginx: an nginx of a benchmark's own, so that the server is not what is measured.
//
// It serves HTTPS on a free port of 127.0.0.1 with the test service's server
// certificate (server-good.pem and server-good.key in `tls_folder`), keeps its
// configuration, logs and temporary folders in `prefix`, and answers as `server_lines`
// say (the body of its server block after the listen and TLS lines: roots, locations).
// start returns once nginx accepts connections, or says why it could not; the
// destructor stops nginx and waits for it.
//
// spawn_program is the benchmarks' way to start a tool: `args[0]` looked up on PATH,
// its standard output to `stdout_fd` (inherited when negative); its pid, or -1.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brenmar::bench {

pid_t spawn_program(std::vector<std::string> args, int stdout_fd = -1);

// A port of 127.0.0.1 free a moment ago; 0 when none could be had.
std::uint16_t free_loopback_port();

struct NginxOptions {
  std::filesystem::path prefix;
  std::filesystem::path tls_folder;
  int workers = 1;
  int worker_connections = 128;
  std::string server_lines;
};

// Server lines that pass every request on to the HTTPS service on 127.0.0.1:`port`
// (its certificate unchecked: it is the test service's own).
std::string proxy_to_service(std::uint16_t port);

class BenchNginx {
 public:
  static std::expected<std::unique_ptr<BenchNginx>, std::string> start(const NginxOptions& options);
  ~BenchNginx();
  BenchNginx(const BenchNginx&) = delete;
  BenchNginx& operator=(const BenchNginx&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string base() const;

 private:
  BenchNginx(pid_t pid, std::uint16_t port) : pid_(pid), port_(port) {}
  pid_t pid_;
  std::uint16_t port_;
};

}  // namespace brenmar::bench
