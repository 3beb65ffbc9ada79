/*
 * Gives tests bind and overlay mounts that are undone when their TestMount goes out of scope.
 * Calling enter_private_mounts first keeps these mounts from spreading to the rest of the system.
 */
#include "testing/test_mounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <string>

namespace brenmar::testing {

bool enter_private_mounts() {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // The new namespace starts as a copy that still shares mounts with the old one.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TestMount TestMount::bind(const std::filesystem::path& source, const std::filesystem::path& target) {
  // A failed mount gives an object with an empty target instead of an exception.
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return TestMount({});
  return TestMount(target);
}

TestMount TestMount::overlay(const std::filesystem::path& lower, const std::filesystem::path& upper,
                             const std::filesystem::path& work, const std::filesystem::path& target) {
  const std::string options =
      "lowerdir=" + lower.string() + ",upperdir=" + upper.string() + ",workdir=" + work.string();
  if (::mount("overlay", target.c_str(), "overlay", 0, options.c_str()) != 0) return TestMount({});
  return TestMount(target);
}

TestMount::~TestMount() {
  // MNT_DETACH detaches the mount at once even if files in it are still open.
  if (mounted()) ::umount2(target_.c_str(), MNT_DETACH);
}

}  // namespace brenmar::testing
