// FolderChooser: the system's folder dialog, asked for by a command's work on a pool
// thread, without knowing the window toolkit.
//
// The shell implements it over a GTK file chooser that it runs on the main loop while
// the asking thread waits; tests pass a scripted chooser. The answer is what the
// dialog gave: a local path or a file address ("file://..."), as text; none when the
// dialog was closed without a folder or could not be shown. choose_folder must not be
// called on the main thread, which runs the dialog.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brenmar {

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;

  // Shows a modal folder dialog titled `title` over the program's window and blocks
  // until it closes.
  virtual std::optional<std::string> choose_folder(std::string_view title) = 0;
};

// Core's hold on the chooser: empty until the shell has made its window (and in a
// program without a window, such as the test host). Taken briefly, never together
// with another lock; the dialog runs after it is released.
class FolderChooserSlot {
 public:
  void set(std::shared_ptr<FolderChooser> chooser) {
    std::lock_guard held(mutex_);
    chooser_ = std::move(chooser);
  }
  std::shared_ptr<FolderChooser> get() const {
    std::lock_guard held(mutex_);
    return chooser_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<FolderChooser> chooser_;
};

}  // namespace brenmar
