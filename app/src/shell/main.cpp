// Brenmar UI: the window program's entry.
#include <csignal>

#include "shell/startup.h"

int main(int argc, char** argv) {
  // A peer that closes its socket early must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  return brenmar::run_program(brenmar::program_startup_parts(argc, argv));
}
