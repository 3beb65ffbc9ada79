// A stand-in for the program for the kill test: it builds the end-to-end Core from a
// setup file and runs one command, and kills itself with SIGKILL right before its N-th
// file operation (0: never), or OFFSET operations after a chain of anchors: the first
// operation OP on a path whose last part is NAME (a NAME ending in "*" is a prefix),
// then the first one of the next anchor after it, and so on. It prints the number of
// file operations the run made when it was not killed.
//
//   install_kill_child SETUP_FILE N [COMMAND]
//   install_kill_child SETUP_FILE OP:NAME[>OP:NAME...]:OFFSET [COMMAND]
//
// COMMAND is "all" (the whole-pack run, the default) or "uninstall:KEY" (the kept plan
// is fetched first, as the page's first view does); "answer" is the whole-pack run as
// the page sends it, through the dispatcher, its envelope printed on a line of its own
// when it is handed over, and "answer-lost" the same killed as its answer is handed
// over. The setup file holds one "name=value" line for each member of E2eSetup.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_dispatcher.h"
#include "doubles/faulty_file_ops.h"
#include "install/e2e/e2e_core.h"
#include "install/forwarding_ops.h"
#include "install/install_one.h"
#include "install/install_plan_refresh.h"
#include "install/install_run.h"

namespace {

struct Anchor {
  brenmar::FileOp op;
  std::string name;

  bool matches(brenmar::FileOp at, const std::filesystem::path& path) const {
    if (at != op) return false;
    const std::string last = path.filename().string();
    if (name.ends_with('*')) return last.starts_with(std::string_view(name).substr(0, name.size() - 1));
    return last == name;
  }
};

std::optional<std::vector<Anchor>> parse_anchors(const std::string& text) {
  const std::map<std::string, brenmar::FileOp> ops_by_name = {
      {"make_folder", brenmar::FileOp::MakeFolder}, {"rename", brenmar::FileOp::Rename},
      {"create_file", brenmar::FileOp::CreateFile}, {"write", brenmar::FileOp::Write},
      {"close_file", brenmar::FileOp::CloseFile},   {"remove_file", brenmar::FileOp::RemoveFile},
      {"remove_tree", brenmar::FileOp::RemoveTree}, {"remove_folder", brenmar::FileOp::RemoveFolder},
      {"copy_file", brenmar::FileOp::CopyFile},     {"read_file", brenmar::FileOp::ReadFile},
      {"sync_file", brenmar::FileOp::SyncFile},     {"rename_over", brenmar::FileOp::RenameOver},
      {"sync_folder", brenmar::FileOp::SyncFolder}, {"lock_file", brenmar::FileOp::LockFile},
      {"sync_file_at", brenmar::FileOp::SyncFileAt}};
  std::vector<Anchor> anchors;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('>', at), text.size());
    const std::string step = text.substr(at, end - at);
    const std::size_t colon = step.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto op = ops_by_name.find(step.substr(0, colon));
    if (op == ops_by_name.end()) return std::nullopt;
    anchors.push_back({op->second, step.substr(colon + 1)});
    at = end + 1;
  }
  return anchors;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brenmar;
  if (argc != 3 && argc != 4) return 2;
  std::map<std::string, std::string> values;
  std::ifstream in(argv[1]);
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  const std::string at = argv[2];
  const std::string command = argc == 4 ? argv[3] : "all";
  long kill_at = 0;
  std::vector<Anchor> anchors;
  long offset = 0;
  if (const std::size_t colon = at.rfind(':'); colon == std::string::npos) {
    kill_at = std::stol(at);
  } else {
    auto parsed = parse_anchors(at.substr(0, colon));
    if (!parsed) return 2;
    anchors = std::move(*parsed);
    offset = std::stol(at.substr(colon + 1));
  }
  testing::E2eSetup setup{values["identity_base"], values["api_base"], values["client_id"], values["ca_file"],
                          values["trust_keys"],    values["token"],    values["app_data"],  values["game"]};
  SystemFileOps system;
  FaultyFileOps ops(system);
  long calls = 0;
  std::size_t found = 0;
  // Only the run's own thread is counted, so that a count lands on the same step in
  // every run; the work ahead of the writes runs on other threads, and an anchor met
  // there with offset 0 kills at once.
  std::mutex counting;
  const std::thread::id run_thread = std::this_thread::get_id();
  ops.before_each([&](FileOp op, const std::filesystem::path& path) {
    std::lock_guard hold(counting);
    const bool counted = std::this_thread::get_id() == run_thread;
    if (counted) ++calls;
    if (kill_at == 0 && found < anchors.size() && anchors[found].matches(op, path)) {
      if (++found == anchors.size()) {
        if (offset == 0) std::raise(SIGKILL);
        kill_at = calls + offset;
      }
    }
    if (counted && calls == kill_at) std::raise(SIGKILL);
  });
  CoreHandle core = testing::build_e2e_core(setup, std::make_unique<testing::ForwardingOps>(ops));
  if (core == nullptr) return 3;
  std::expected<InstallView, CommandError> view = std::unexpected(CommandError::invalid_request());
  if (command == "answer" || command == "answer-lost") {
    bool answered = false;
    {
      WorkerPool pool;
      DirectPoster poster;
      CommandDispatcher dispatcher(core, pool, poster);
      std::promise<void> handed;
      dispatcher.invoke("install_all", "{}", [&](CommandOutcome outcome) {
        if (command == "answer-lost") std::raise(SIGKILL);
        std::printf("%s\n", envelope_text(outcome).c_str());
        std::fflush(stdout);
        answered = outcome.kind() == CommandOutcome::Kind::Reply;
        handed.set_value();
      });
      handed.get_future().wait();
      // The pool runs what the answer left for after it before it goes.
    }
    std::printf("%ld\n", calls);
    return answered ? 0 : 1;
  }
  if (command == "all") {
    view = install_all_addons(*core);
  } else if (command.starts_with("uninstall:")) {
    if (!refresh_plan(*core, true).has_value()) return 4;
    view = uninstall_addon(*core, command.substr(std::string_view("uninstall:").size()));
  } else {
    return 2;
  }
  std::printf("%ld\n", calls);
  return view.has_value() ? 0 : 1;
}
