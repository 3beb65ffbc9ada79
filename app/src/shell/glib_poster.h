// GlibPoster: the program's MainLoopPoster. Each task becomes an idle source of GLib's
// default main context, so tasks run on the main thread one by one, in the order they
// were posted, even when posted from the main thread itself.
#pragma once

#include "commands/main_loop_poster.h"

namespace brenmar {

class GlibPoster final : public MainLoopPoster {
 public:
  void post(Task task) override;
};

}  // namespace brenmar
