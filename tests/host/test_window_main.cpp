// brenmar-ui-test-window: the program with its window, as the window tests run it. The
// product's own start-up with the command host's environment overrides
// (test_overrides.h): the local test service's hosts, CA and trust keys, the sign-in
// token in memory and the links it would open written to a file. Never part of the
// product, which reads none of these variables.
#include <csignal>

#include "overridden_startup.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  return brenmar::run_program(brenmar::overridden_startup_parts(argc, argv));
}
