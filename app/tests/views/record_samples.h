// Sample values of every reply record: a minimal one (defaults, nulls, empty lists) and
// a full one (every optional member present, texts that need escaping or repair,
// integers at their widths' ends). Shared by the golden tests and the benchmark.
#pragma once

#include <string>
#include <vector>

#include "views/app_records.h"
#include "views/creator_records.h"
#include "views/game_records.h"
#include "views/install_records.h"
#include "views/session_records.h"
#include "views/updater_records.h"

namespace brenmar::samples {

AddonRow full_addon_row();
InstallView full_install_view();
CaptureChanges full_capture_changes();
CaptureContent full_capture_content();
PublishState full_publish_state();
ScannedGame full_scanned_game();

// One golden case: the file name under golden/ and the reply text.
struct GoldenCase {
  std::string file;
  std::string text;
};
std::vector<GoldenCase> golden_cases();

}  // namespace brenmar::samples
