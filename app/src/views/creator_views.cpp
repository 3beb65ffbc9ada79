/*
 * Builds one Creator row per capture in two stages: a base row from the capture alone, then, if
 * its pack was built, fuller changes, marked content and the titled add-on lists laid over it.
 */
#include "views/creator_views.h"

#include <limits>

namespace brenmar {

namespace {

std::vector<AddonRef> refs(std::span<const std::string> folders, const TitleLookup& titles) {
  std::vector<AddonRef> out;
  out.reserve(folders.size());
  for (const std::string& f : folders) out.push_back({f, titles(f)});
  return out;
}

}  // namespace

std::int64_t capture_time_ms(std::int64_t seconds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // The limit is divided instead of the input multiplied, since signed overflow is undefined.
  // 9223372036854775 seconds still fits after multiplying; one more gives kMax.
  if (seconds > kMax / 1000) return kMax;
  if (seconds < kMin / 1000) return kMin;
  return seconds * 1000;
}

Capture capture_row_base(const CreatorCapture& capture, const CaptureDiff& entries, const TitleLookup& titles) {
  Capture row;
  row.character = capture.character;
  row.realm = capture.realm;
  row.captured_at = capture_time_ms(capture.at);
  row.changes = changes_of(entries, titles);
  return row;
}

CaptureRows capture_rows(std::span<const CaptureBuildInput> inputs, const Pack* saved, ComparisonPack comparison,
                         const TitleLookup& titles) {
  CaptureRows out;
  out.captures.reserve(inputs.size());
  for (const CaptureBuildInput& in : inputs) {
    Capture row = capture_row_base(*in.capture, compare_capture_with_pack(*in.capture, saved), titles);
    // A capture without a pack keeps its base row, so the output stays one row per input, and one
    // such capture sets the flag for the whole reply.
    if (!in.pack) {
      out.unchecked = true;
      out.captures.push_back(std::move(row));
      continue;
    }
    // Replaces the base row's changes entirely. This compares with the saved pack, whereas the
    // content below is marked against the comparison pack.
    row.changes = diff_addon_rows(*in.pack, saved, in.unidentified, titles);
    if (comparison.known) row.content = mark_capture_content(*in.pack, comparison.pack, titles);
    row.unidentified = refs(in.unidentified, titles);
    row.conflicts = refs(in.conflicts, titles);
    out.captures.push_back(std::move(row));
  }
  return out;
}

}  // namespace brenmar
