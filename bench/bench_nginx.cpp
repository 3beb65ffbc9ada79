/*
 * Runs a private nginx as a child process for a benchmark. BenchNginx::start picks a port, writes
 * the configuration, spawns nginx and polls the port until a connection succeeds. From the spawn
 * on, the BenchNginx object owns the process id, and its destructor ends the process.
 */
#include "bench_nginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace brenmar::bench {

namespace fs = std::filesystem;

namespace {

// Address and port go in network byte order. Port 0 asks the kernel to choose one at bind.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

// Binds to port 0 and reads the chosen port back with getsockname. Closing the socket gives the
// port up again, so it is not reserved and should be used promptly.
std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ::close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

namespace {

// Tests the TCP connection only; no TLS handshake or request is made.
bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in address = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

std::string configuration(const NginxOptions& options, std::uint16_t port) {
  const std::string p = options.prefix.string();
  std::string conf;
  // As root the workers would otherwise run as nobody, who cannot read a private
  // temporary folder.
  if (::geteuid() == 0) conf += "user root root;\n";
  // "daemon off" keeps nginx's master as the spawned child, so the pid that start holds is the one
  // to signal and wait for.
  conf += "worker_processes " + std::to_string(options.workers) + ";\ndaemon off;\npid " + p + "/nginx.pid;\n";
  conf += "error_log " + p + "/logs/error.log;\n";
  conf += "events { worker_connections " + std::to_string(options.worker_connections) + "; }\n";
  conf += "http {\n  access_log off;\n  sendfile on;\n  keepalive_requests 1000;\n";
  conf += "  default_type application/octet-stream;\n";
  // Puts the temporary folders under the prefix, as nginx's built-in locations may not be writable
  // for an ordinary user.
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    conf += "  " + std::string(kind) + "_temp_path " + p + "/" + kind + ";\n";
  }
  conf += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + " ssl;\n";
  conf += "    ssl_certificate " + (options.tls_folder / "server-good.pem").string() + ";\n";
  conf += "    ssl_certificate_key " + (options.tls_folder / "server-good.key").string() + ";\n";
  conf += "    ssl_protocols TLSv1.2 TLSv1.3;\n";
  // Inserted as it stands inside the server block, so each directive must bring its own semicolon
  // or braces.
  conf += options.server_lines;
  conf += "  }\n}\n";
  return conf;
}

}  // namespace

// `args` is taken by value because argv points into its strings, which must be writable and stay
// alive until the spawn call returns. It needs at least one element, as argv[0] names the program.
pid_t spawn_program(std::vector<std::string> args, int stdout_fd) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The redirection happens in the child alone; the caller still owns `stdout_fd`.
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Without these settings nginx would buffer replies and send the upstream address as Host.
std::string proxy_to_service(std::uint16_t port) {
  return "    location / { proxy_pass https://127.0.0.1:" + std::to_string(port) +
         "; proxy_ssl_verify off; proxy_http_version 1.1; proxy_buffering off; proxy_set_header Host $host; }\n";
}

std::expected<std::unique_ptr<BenchNginx>, std::string> BenchNginx::start(const NginxOptions& options) {
  std::error_code error;
  fs::create_directories(options.prefix / "logs", error);
  if (error) return std::unexpected("cannot make " + options.prefix.string() + ": " + error.message());
  const std::uint16_t port = free_loopback_port();
  if (port == 0) return std::unexpected("no free port on 127.0.0.1");
  const fs::path conf = options.prefix / "nginx.conf";
  // The temporary stream closes at the end of this statement, so the file is written out before
  // nginx reads it.
  std::ofstream(conf) << configuration(options, port);
  const std::string p = options.prefix.string();
  // /usr/sbin is often absent from an ordinary user's PATH, hence the explicit try first.
  const std::string program = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
  const pid_t pid = spawn_program({program, "-q", "-p", p, "-e", p + "/logs/error.log", "-c", conf.string()});
  if (pid < 0) return std::unexpected("nginx did not start (is it installed?)");
  // Takes ownership before the wait, so the timeout return below also stops nginx through the
  // destructor.
  std::unique_ptr<BenchNginx> server(new BenchNginx(pid, port));
  const auto since = std::chrono::steady_clock::now();
  while (!accepts(port)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // waitpid has already reaped the child. Clearing the pid keeps the destructor from
      // signalling a number the system may have reused.
      server->pid_ = -1;
      return std::unexpected("nginx stopped at start; see " + p + "/logs/error.log");
    }
    if (std::chrono::steady_clock::now() - since > std::chrono::seconds(20)) {
      return std::unexpected("nginx did not listen within 20 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return server;
}

BenchNginx::~BenchNginx() {
  // Passing -1 to kill would signal every process this user may signal. For a live child, the wait
  // after SIGTERM reaps it, leaving no zombie.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

// Has no trailing slash, so a path appended to it starts with one.
std::string BenchNginx::base() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

}  // namespace brenmar::bench
