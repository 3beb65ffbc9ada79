// MainWindow: the acts on the program's one window "main" that commands and threads
// ask for, without knowing the window toolkit.
//
// The shell implements it over its GTK window; tests pass a recording fake. show(),
// hide(), request_close() and request_exit() may be called from any thread: off the
// main thread they are handed to the main loop and run there, in call order. The
// other acts and the question are asked by the synchronous commands on the main
// thread. A request that the shell cannot carry out answers false; nothing here ever
// ends the program except request_exit().
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brenmar {

class MainWindow {
 public:
  virtual ~MainWindow() = default;

  // Unminimizes, shows and focuses the window, in that order.
  virtual void show() = 0;
  virtual void hide() = 0;
  // Raises a close request, as the window manager's close would; the close rule
  // answers it.
  virtual bool request_close() = 0;
  virtual bool minimize() = 0;
  virtual bool maximize() = 0;
  virtual bool unmaximize() = 0;
  // Whether the window is maximized; none when the shell cannot tell. After a
  // maximize or unmaximize it answers the state asked for until the window manager
  // has answered.
  virtual std::optional<bool> is_maximized() = 0;
  // Starts moving the window with the mouse, from the last button press on the page.
  virtual bool start_drag() = 0;
  // Ends the event loop; the program then exits with `code`.
  virtual void request_exit(int code) = 0;
};

// Core's hold on the window: empty until the setup step has made it (and in a
// program without a window, such as the test host). Taken briefly, never together
// with another lock.
class MainWindowSlot {
 public:
  void set(std::shared_ptr<MainWindow> window) {
    std::lock_guard held(mutex_);
    window_ = std::move(window);
  }
  std::shared_ptr<MainWindow> get() const {
    std::lock_guard held(mutex_);
    return window_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<MainWindow> window_;
};

}  // namespace brenmar
