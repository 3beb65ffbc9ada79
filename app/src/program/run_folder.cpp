/*
 * Makes one temporary folder on demand and remembers the outcome, so later calls repeat the path
 * or the failure without a new attempt.
 */
#include "program/run_folder.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace brenmar {

RunFolder::RunFolder(const ProcessEnvironment& env) {
  const auto temp = env.get("TMPDIR");
  parent_ = temp && is_absolute_path_text(*temp) ? std::filesystem::path(*temp) : std::filesystem::path("/tmp");
}

std::optional<std::filesystem::path> RunFolder::get() {
  if (made_ || failed_) return made_;
  // mkdtemp makes the folder with mode 0700 and never reuses an existing name.
  std::string name = (parent_ / (std::string(kAppIdentifier) + "-XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so `name` holds the real path afterwards.
  if (::mkdtemp(name.data()) == nullptr) {
    failed_ = true;
    return std::nullopt;
  }
  made_ = std::filesystem::path(name);
  return made_;
}

void RunFolder::remove() {
  if (!made_) return;
  std::error_code ignored;
  std::filesystem::remove_all(*made_, ignored);
  // Forgetting the path makes a second remove() do nothing, while a later get() would make a new
  // folder.
  made_.reset();
}

}  // namespace brenmar
