// The CurseForge answer readers and the pasted-link reader on any bytes: whatever they
// accept holds only values inside the ranges of the answer's rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/build_constants.h"
#include "curseforge/curseforge_answers.h"
#include "curseforge/curseforge_link.h"
#include "json/json_value.h"
#include "pack/text_rules.h"
#include "versions/display_name.h"

namespace {

using namespace brenmar;

// A missing page passes. A present one must start with the site's address and hold no query,
// fragment, percent escape or space; 299 bytes pass, 300 abort.
void check_page(const std::optional<std::string>& page) {
  if (!page) return;
  if (page->size() >= 300 || !page->starts_with(brenmar::build::kCurseForgeSite) ||
      page->find_first_of("?#% ") != std::string::npos) {
    std::abort();
  }
}

// Both ends are allowed: 0 aborts, while 1 and kMaxCurseForgeNumber itself pass.
void check_number(std::uint64_t n) {
  if (n < 1 || n > kMaxCurseForgeNumber) std::abort();
}

}  // namespace

// The same bytes go to every reader in turn, whatever the earlier ones made of them. A refusal
// only skips that reader's checks; an accepted value outside its rules aborts, which the fuzzer
// records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  if (const auto answer = read_fingerprint_answer(body)) {
    for (const auto& [fingerprint, matches] : *answer) {
      for (const FingerprintMatch& m : matches) {
        check_number(m.project);
        check_number(m.file);
      }
    }
  }

  if (const auto answer = read_latest_answer(body)) {
    for (const auto& [project, entry] : *answer) {
      if (const auto* file = std::get_if<InstallableFile>(&entry)) {
        check_number(file->file);
        if (file->size < 1 || file->size > kMaxCurseForgeFileSize) std::abort();
        for (const CurseForgeModule& module : file->modules) {
          if (!is_valid_folder_key(module.name)) std::abort();
        }
        // A file without a version is accepted; only a version that is present must be
        // displayable.
        if (file->version && !is_valid_display_name(*file->version)) std::abort();
      } else {
        // std::get throws if the entry is not ManualOnly, so a further kind of entry needs its own
        // branch before this one.
        const auto& manual = std::get<ManualOnly>(entry);
        if (manual.reason == ManualReason::Paused) std::abort();  // never served in an answer
        check_page(manual.page);
      }
    }
  }

  // The check on project below repeats these four numbers, so change both together. A requested
  // project may be missing from the names, but a name for project 4 aborts.
  const std::uint64_t requested[] = {1, 2, 3, 12345};
  if (const auto names = read_project_names(body, requested)) {
    for (const auto& [project, title] : *names) {
      if (project != 1 && project != 2 && project != 3 && project != 12345) std::abort();
      if (!is_valid_title(title)) std::abort();
    }
  }

  if (const auto manual = read_manual_only_answer(body)) {
    if (manual->reason == ManualReason::Paused) std::abort();
    check_page(manual->page);
  }
  (void)is_pause_answer(body);

  if (const auto link = parse_curseforge_link(body)) {
    if (link->kind == CurseForgeLink::Kind::Project) {
      // Zero and anything beyond twelve digits abort. Every other kind of link is held to the slug
      // rules instead.
      if (link->project < 1 || link->project > 999'999'999'999) std::abort();
    } else if (link->slug.empty() || link->slug.size() > 100 ||
               link->slug.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
