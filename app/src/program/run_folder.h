// RunFolder: a folder of this run's own, for what the environment names no folder for
// (the web cache, the tray's icon theme when there is no HOME and no XDG folder), so
// that nothing lands in the folder the program was started from.
//
// It is made on first use under $TMPDIR (when absolute, else /tmp) with a unique name
// "com.brenmar.ui-XXXXXX", readable by this user only, and removed with everything in
// it by remove(), which the program calls as it ends, however it ends of its own: the
// loop's end, or an update's install on its own thread. get() is called only while the
// program starts, and the two ends never meet (each holds the install lock), so one
// thread at a time uses it.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/process_environment.h"

namespace brenmar {

class RunFolder {
 public:
  explicit RunFolder(const ProcessEnvironment& env);
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // The folder, made on the first call; none when it cannot be made.
  std::optional<std::filesystem::path> get();
  // Removes the folder, if one was made, and what it holds; links inside are removed,
  // never followed. Failures are ignored.
  void remove();

 private:
  std::filesystem::path parent_;
  std::optional<std::filesystem::path> made_;
  bool failed_ = false;
};

}  // namespace brenmar
