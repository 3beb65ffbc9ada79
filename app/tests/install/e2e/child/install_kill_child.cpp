// A stand-in for the program for the kill test: it builds the end-to-end Core from a
// setup file and runs one whole-pack install, and kills itself with SIGKILL right
// before its N-th file operation (0: never). It prints the number of file operations
// the run made when it was not killed.
//
//   install_kill_child SETUP_FILE N
//
// The setup file holds one "name=value" line for each member of E2eSetup.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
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
  const long kill_at = std::stol(argv[2]);
  testing::E2eSetup setup{values["identity_base"], values["api_base"], values["client_id"], values["ca_file"],
                          values["trust_keys"],    values["token"],    values["app_data"],  values["game"]};
  SystemFileOps system;
  FaultyFileOps ops(system);
  long calls = 0;
  ops.before_each([&](FileOp, const std::filesystem::path&) {
    if (++calls == kill_at) std::raise(SIGKILL);
  });
  CoreHandle core = testing::build_e2e_core(setup, std::make_unique<testing::ForwardingOps>(ops));
  if (core == nullptr) return 3;
  const auto view = install_all_addons(*core);
  std::printf("%ld\n", calls);
  return view.has_value() ? 0 : 1;
}
