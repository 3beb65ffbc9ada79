// A pack of generated add-ons for the benchmarks that run the install road against the
// local test service: the add-on archives (zips of incompressible files) written where
// an nginx of their own serves them, the service's control text that offers them as the
// retail plan's pack with their CurseForge answers, and the lines of that nginx, which
// passes every other request on to the service.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "curseforge/curseforge_answers.h"

namespace brenmar::bench {

struct PackShape {
  int addons = 40;
  std::size_t files_per_addon = 4;
  std::size_t file_bytes = 1'310'720;
};

struct BenchAddon {
  std::string folder;  // "Bench<n>"
  std::uint64_t project = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;  // of the archive
  std::vector<CurseForgeModule> modules;
  std::filesystem::path archive;  // as nginx serves it
};

// The add-ons of `shape`, their archives under `nginx_prefix`/files.
std::vector<BenchAddon> make_bench_addons(const std::filesystem::path& nginx_prefix, const PackShape& shape);

// The control text that makes the service offer `addons` as the retail stable pack.
std::string pack_control(const std::vector<BenchAddon>& addons);

// The nginx server lines (bench_nginx.h) that serve the archives under
// `nginx_prefix`/files from disk and pass every other request on to the service.
std::string pack_server_lines(const std::filesystem::path& nginx_prefix, std::uint16_t service_port);

}  // namespace brenmar::bench
