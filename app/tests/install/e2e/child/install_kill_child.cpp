// A stand-in for the program for the kill test: it builds the end-to-end Core from a
// setup file and runs one whole-pack install, and kills itself with SIGKILL right
// before its N-th file operation (0: never), or OFFSET operations after the first
// operation OP (rename, remove_tree, sync, ...) on a path whose last part is NAME. It
// prints the number of file operations the run made when it was not killed.
//
//   install_kill_child SETUP_FILE N
//   install_kill_child SETUP_FILE OP:NAME:OFFSET
//
// The setup file holds one "name=value" line for each member of E2eSetup.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "doubles/faulty_file_ops.h"
#include "install/e2e/e2e_core.h"
#include "install/forwarding_ops.h"
#include "install/install_run.h"

int main(int argc, char** argv) {
  using namespace brenmar;
  if (argc != 3) return 2;
  std::map<std::string, std::string> values;
  std::ifstream in(argv[1]);
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  const std::string at = argv[2];
  long kill_at = 0;
  std::optional<FileOp> anchor_op;
  std::string anchor_name;
  long offset = 0;
  if (const std::size_t colon = at.find(':'); colon == std::string::npos) {
    kill_at = std::stol(at);
  } else {
    const std::size_t second = at.rfind(':');
    const std::map<std::string, FileOp> ops_by_name = {
        {"make_folder", FileOp::MakeFolder}, {"rename", FileOp::Rename},
        {"create_file", FileOp::CreateFile}, {"remove_file", FileOp::RemoveFile},
        {"remove_tree", FileOp::RemoveTree}, {"remove_folder", FileOp::RemoveFolder},
        {"sync", FileOp::SyncFileSystem},    {"copy_file", FileOp::CopyFile}};
    const auto op = ops_by_name.find(at.substr(0, colon));
    if (op == ops_by_name.end() || second == colon) return 2;
    anchor_op = op->second;
    anchor_name = at.substr(colon + 1, second - colon - 1);
    offset = std::stol(at.substr(second + 1));
  }
  testing::E2eSetup setup{values["identity_base"], values["api_base"], values["client_id"], values["ca_file"],
                          values["trust_keys"],    values["token"],    values["app_data"],  values["game"]};
  SystemFileOps system;
  FaultyFileOps ops(system);
  long calls = 0;
  ops.before_each([&](FileOp op, const std::filesystem::path& path) {
    ++calls;
    if (anchor_op && kill_at == 0 && op == *anchor_op && path.filename() == anchor_name) kill_at = calls + offset;
    if (calls == kill_at) std::raise(SIGKILL);
  });
  CoreHandle core = testing::build_e2e_core(setup, std::make_unique<testing::ForwardingOps>(ops));
  if (core == nullptr) return 3;
  const auto view = install_all_addons(*core);
  std::printf("%ld\n", calls);
  return view.has_value() ? 0 : 1;
}
