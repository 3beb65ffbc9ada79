// Running work on the main thread, the only thread that touches GTK.
#pragma once

#include <functional>

namespace brenmar {

// Runs `work` now when called on the main thread (the owner of GLib's default main
// context), otherwise hands it to the main loop, which runs such work in call order.
void run_on_main_thread(std::function<void()> work);

}  // namespace brenmar
