// The program's one command-line option: WebDriver starts the program with
// "--automation". That start is never handed over to a running instance (the session
// would wait for a view that never comes); the window program refuses it instead while
// another instance runs. Every other argument is ignored.
#pragma once

#include <string_view>

namespace brenmar {

inline constexpr std::string_view kAutomationOption = "--automation";

inline bool asks_for_automation(int argc, char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && argv[i] == kAutomationOption) return true;
  }
  return false;
}

}  // namespace brenmar
