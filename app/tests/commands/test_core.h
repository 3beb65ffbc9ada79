// A Core handle for tests that need no real Core: it shares a control block (so its
// use count shows who holds a clone) and points at nothing.
#pragma once

#include <memory>

#include "commands/core_handle.h"

namespace brenmar::testing {

inline CoreHandle counted_core_handle() {
  return CoreHandle(std::make_shared<int>(0), static_cast<Core*>(nullptr));
}

}  // namespace brenmar::testing
