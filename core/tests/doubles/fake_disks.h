// FakeDisks: a disk reader with a fixed list of fixed-disk mount points. A test double; the product never links it.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/disks.h"

namespace brenmar {

class FakeDisks final : public DiskReader {
 public:
  std::vector<std::filesystem::path> mount_points;
  std::vector<std::filesystem::path> fixed_disk_mount_points() const override { return mount_points; }
  std::vector<std::filesystem::path> system_disk_mount_points() const override { return mount_points; }
};

}  // namespace brenmar
