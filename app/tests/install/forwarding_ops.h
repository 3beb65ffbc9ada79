// File operations that forward to others the test keeps: Core owns its file
// operations, and the test steers the faulty ones it forwards to.
#pragma once

#include "files/file_ops.h"
#include "files/forwarding_file_ops.h"

namespace brenmar::testing {

class ForwardingOps final : public ForwardingFileOps {
 public:
  explicit ForwardingOps(FileOps& to) : ForwardingFileOps(to) {}
};

}  // namespace brenmar::testing
