// The handle by which commands share the application state.
//
// Core is defined by the state module; the command frame only moves the handle, so a
// forward declaration is enough here. Every asynchronous work owns its own clone.
#pragma once

#include <memory>

namespace brenmar {

struct Core;
using CoreHandle = std::shared_ptr<Core>;

}  // namespace brenmar
