// FakeProcesses: a process reader with a fixed list of running executables (none: unreadable). A test double; the
// product never links it.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/processes.h"

namespace brenmar {

class FakeProcesses final : public ProcessReader {
 public:
  std::optional<std::vector<std::filesystem::path>> executables = std::vector<std::filesystem::path>{};
  std::optional<std::vector<std::filesystem::path>> running_executables() const override { return executables; }
};

}  // namespace brenmar
