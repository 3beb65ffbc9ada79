// The main window's size rule: its inner size at start-up from the primary monitor,
// and the smallest inner size the user can make it.
#pragma once

#include <optional>

namespace brenmar {

inline constexpr double kMinWindowWidth = 960;
inline constexpr double kMinWindowHeight = 640;
inline constexpr double kMaxInitialWidth = 1100;
inline constexpr double kMaxInitialHeight = 840;

// A monitor as the window system reports it: its size in device pixels and its scale
// factor (device pixels per logical unit).
struct MonitorSize {
  double width_px = 0;
  double height_px = 0;
  double scale = 1;
};

struct WindowSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// 1100 x 840 without a monitor; otherwise nine tenths of the monitor's logical size,
// raised to at least 960 x 640, then lowered to at most 1100 x 840. A scale that is not
// above 0 counts as 1.
WindowSize initial_window_size(const std::optional<MonitorSize>& monitor);

}  // namespace brenmar
