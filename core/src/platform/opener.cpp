/*
 * Puts a check in front of every hand-over, so a refused link or folder never reaches a handler.
 * CheckedOpener passes a failed check on unchanged and turns a handler's false into the browser or
 * file manager failure. GioHandler runs a child process and blocks until it ends, while
 * RecordingHandler only stores targets under its mutex.
 */
#include "platform/opener.h"

#include <sys/stat.h>

#include "platform/spawn.h"
#include "text/unicode_text.h"

namespace brenmar {

namespace {

bool is_control(char32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
}

}  // namespace

std::expected<void, PlatformFailure> check_web_link(std::string_view link) {
  const PlatformFailure refused{kRefusedLink};
  if (!link.starts_with("https://")) return std::unexpected(refused);
  // Moves by whole code points, since a C1 control such as U+009F is two bytes (C2 9F) and shows
  // only once decoded.
  for (std::size_t pos = 0; pos < link.size();) {
    auto c = decode_utf8_char(link.substr(pos));
    if (!c || is_unicode_space(c->value) || is_control(c->value)) return std::unexpected(refused);
    pos += c->length;
  }
  return {};
}

std::expected<void, PlatformFailure> check_folder(const std::filesystem::path& folder) {
  struct stat st {};
  // The text test comes first because c_str() would end at an embedded NUL, and stat would then
  // check a shorter path.
  if (!is_absolute_path_text(folder.native()) || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(PlatformFailure{kRefusedFolder});
  }
  return {};
}

bool GioHandler::open(std::string_view target) {
  std::optional<std::filesystem::path> gio;
  if (gio_.find('/') != std::string::npos) {
    gio = std::filesystem::path(gio_);
  } else {
    gio = find_program(env_, gio_);
  }
  if (!gio) return false;
  // The "--" ends option parsing, so a target beginning with "-" is not taken for an option.
  auto pid = spawn_process(SpawnRequest{*gio, {gio_, "open", "--", std::string(target)}, env_.entries(), true});
  if (!pid) return false;
  auto status = wait_for_exit(*pid);
  return status && *status == 0;
}

bool RecordingHandler::open(std::string_view target) {
  std::lock_guard lock(mutex_);
  targets_.emplace_back(target);
  return succeeds;
}

std::vector<std::string> RecordingHandler::targets() const {
  // The copy is made before the lock is released.
  std::lock_guard lock(mutex_);
  return targets_;
}

std::expected<void, PlatformFailure> CheckedOpener::open_web_link(std::string_view link) {
  if (auto ok = check_web_link(link); !ok) return ok;
  if (!handler_->open(link)) return std::unexpected(PlatformFailure{kFailureBrowser});
  return {};
}

std::expected<void, PlatformFailure> CheckedOpener::open_folder(const std::filesystem::path& folder) {
  if (auto ok = check_folder(folder); !ok) return ok;
  if (!handler_->open(folder.native())) return std::unexpected(PlatformFailure{kFailureFileManager});
  return {};
}

std::unique_ptr<Opener> make_desktop_opener(const ProcessEnvironment& env) {
  return std::make_unique<CheckedOpener>(std::make_shared<GioHandler>(env));
}

}  // namespace brenmar
