/*
 * Runs initial_window_size over a table of monitors, from none at all to a scaled 4K one, and
 * compares the width and height it returns with worked-out values.
 */
#include "shell/window_size.h"

#include <gtest/gtest.h>

namespace brenmar {
namespace {

struct SizeCase {
  const char* what;
  std::optional<MonitorSize> monitor;
  WindowSize expected;
};

TEST(InitialWindowSize, FollowsThePrimaryMonitor) {
  const SizeCase cases[] = {
      {"no monitor", std::nullopt, {1100, 840}},
      {"1920x1080 at 1: both lowered", MonitorSize{1920, 1080, 1}, {1100, 840}},
      {"1920x1080 at 1.5: height kept", MonitorSize{1920, 1080, 1.5}, {1100, 648}},
      {"1280x720 at 1", MonitorSize{1280, 720, 1}, {1100, 648}},
      {"1366x768 at 1", MonitorSize{1366, 768, 1}, {1100, 691.2}},
      {"800x600: raised to the minimum", MonitorSize{800, 600, 1}, {960, 640}},
      {"3840x2160 at 2: logical 1920x1080", MonitorSize{3840, 2160, 2}, {1100, 840}},
      {"a scale of 0 counts as 1", MonitorSize{1280, 720, 0}, {1100, 648}},
  };
  for (const SizeCase& c : cases) {
    const WindowSize size = initial_window_size(c.monitor);
    EXPECT_DOUBLE_EQ(size.width, c.expected.width) << c.what;
    // Height can be a fraction: 1366x768 gives 768 * 0.9 = 691.2, which a double can't hold
    // exactly, hence the explicit tolerance.
    EXPECT_NEAR(size.height, c.expected.height, 1e-9) << c.what;
  }
}

}  // namespace
}  // namespace brenmar
