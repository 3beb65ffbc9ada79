/*
 * Computes the start-up window size in logical units from the monitor's pixels.
 */
#include "shell/window_size.h"

#include <algorithm>

namespace brenmar {

WindowSize initial_window_size(const std::optional<MonitorSize>& monitor) {
  if (!monitor) return {kMaxInitialWidth, kMaxInitialHeight};
  const double scale = monitor->scale > 0 ? monitor->scale : 1;
  // At 1920 x 1080 and scale 2 this gives 864 x 486, raised to 960 x 640.
  const double width = 0.9 * (monitor->width_px / scale);
  const double height = 0.9 * (monitor->height_px / scale);
  return {std::min(std::max(width, kMinWindowWidth), kMaxInitialWidth),
          std::min(std::max(height, kMinWindowHeight), kMaxInitialHeight)};
}

}  // namespace brenmar
