// A pack of generated add-ons for the benchmarks that run the install road against the
// local test service: the add-on archives written where an nginx of their own serves
// them, the service's control text that offers them as the retail plan's pack with
// their CurseForge answers, and the lines of that nginx, which passes every other
// request on to the service.
//
// Each add-on looks like a real one to the install: a TOC with its "##" lines that
// lists the add-on's Lua files and XML files, an XML file of frames and an embeds file
// that includes the libraries' Lua files (so the fingerprint pass reads and hashes
// every code file), and texture-like files that no TOC names. The code is generated
// Lua and XML that deflates about four times, as real code does; the textures are
// blocks of slowly changing colours and random pixel indices, as compressed textures
// are, and barely deflate. The archives are deflated as a packager would (level 6).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "curseforge/curseforge_answers.h"

namespace brenmar::bench {

struct PackShape {
  int addons = 40;
  std::size_t code_files = 40;          // Lua and XML files the TOC or an XML file names
  std::size_t code_bytes = 200 * 1024;  // a code file on average, before deflating
  std::size_t textures = 6;
  std::size_t texture_bytes = 512 * 1024;
};

struct BenchAddon {
  std::string folder;  // "Bench<n>"
  std::uint64_t project = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;      // of the archive
  std::uint64_t unpacked = 0;  // of its files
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

// The address nginx serves an add-on's archive at, below its base.
std::string archive_address(const BenchAddon& addon);

}  // namespace brenmar::bench
