// The opener: hands a web link to the default browser or a folder to the default file
// manager, and refuses anything else.
//
// A link is accepted only when it begins with "https://" (exactly, lower case) and
// holds no white space (Unicode White_Space) and no control character (U+0000 to
// U+001F, U+007F to U+009F) anywhere; a text that is not UTF-8 is refused too. A
// folder is accepted only when it is absolute and names an existing folder (links
// followed for this test). An accepted target goes to the desktop's default handler
// as one argument, never through a shell.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_failure.h"
#include "platform/process_environment.h"

namespace brenmar {

// Fails with "opening anything but an HTTPS link" for a refused link.
std::expected<void, PlatformFailure> check_web_link(std::string_view link);
// Fails with "opening anything but a folder that is there" for a refused folder.
std::expected<void, PlatformFailure> check_folder(const std::filesystem::path& folder);

class Opener {
 public:
  virtual ~Opener() = default;
  // Refused links fail as check_web_link says; a handler failure gives "the default
  // browser".
  virtual std::expected<void, PlatformFailure> open_web_link(std::string_view link) = 0;
  // Refused folders fail as check_folder says; a handler failure gives "File Explorer".
  virtual std::expected<void, PlatformFailure> open_folder(const std::filesystem::path& folder) = 0;
};

// What opens an accepted link or folder: the desktop's default application for it.
class DefaultHandler {
 public:
  virtual ~DefaultHandler() = default;
  // True when the target was handed over.
  virtual bool open(std::string_view target) = 0;
};

// `gio open -- <target>`, started with posix_spawn and waited for (it ends once the
// application is started); success is its exit status 0.
class GioHandler final : public DefaultHandler {
 public:
  // `gio` is the name looked up in the environment's PATH, or a full path.
  explicit GioHandler(ProcessEnvironment env, std::string gio = "gio") : env_(std::move(env)), gio_(std::move(gio)) {}
  bool open(std::string_view target) override;

 private:
  ProcessEnvironment env_;
  std::string gio_;
};

// Remembers what it was given; answers `succeeds`.
class RecordingHandler final : public DefaultHandler {
 public:
  bool succeeds = true;
  bool open(std::string_view target) override;
  std::vector<std::string> targets() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
};

// The checks in front of a handler.
class CheckedOpener final : public Opener {
 public:
  explicit CheckedOpener(std::shared_ptr<DefaultHandler> handler) : handler_(std::move(handler)) {}
  std::expected<void, PlatformFailure> open_web_link(std::string_view link) override;
  std::expected<void, PlatformFailure> open_folder(const std::filesystem::path& folder) override;

 private:
  std::shared_ptr<DefaultHandler> handler_;
};

// The opener of this system: the checks in front of GioHandler.
std::unique_ptr<Opener> make_desktop_opener(const ProcessEnvironment& env);

}  // namespace brenmar
