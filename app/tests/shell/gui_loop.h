// The main loop of a gui test: the test runs on the main thread and turns the loop
// until what it waits for has happened, or a deadline passes.
#pragma once

#include <chrono>
#include <functional>

#include "shell/shell_app.h"

namespace brenmar::testing {

// The test process's application, registered (not unique) on first use.
ShellApp& gui_app();

// Runs the main loop until `done` answers true (checked after each event) or
// `limit` has passed; answers `done`'s last answer. The limit only bounds a failure:
// a loaded machine can take tens of seconds to start a web process.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(90));

// Runs the main loop for the events already due, without waiting.
void run_pending();

}  // namespace brenmar::testing
