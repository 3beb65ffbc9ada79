// The machine's load average, which every benchmark prints beside its figures: the
// machine is shared, and a figure means little without it.
#pragma once

#include <fstream>
#include <string>

namespace brenmar::bench {

// The three figures of /proc/loadavg, "1-minute 5-minute 15-minute".
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace brenmar::bench
