/*
 * Asks a running instance over D-Bus to activate, or finds the window program and executes it in
 * place of this process. The caller tries the hand-over first, and its false merely means that the
 * start goes on. The two later steps return their failures as text, which the caller prints before
 * it exits.
 */
#include "launcher/launcher.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/process_environment.h"

extern char** environ;

namespace brenmar {
namespace {

// Where GApplication puts the application object of "com.brenmar.ui".
constexpr const char* kApplicationPath = "/com/brenmar/ui";
// A running instance answers at once unless it is still starting up; after this the
// window program tries (and its guard hands over on its own).
constexpr int kAnswerTimeoutMs = 10'000;

}  // namespace

bool hand_over(const char* startup_id) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  // An unset, empty or non-UTF-8 id is left out and the activation still goes ahead, because
  // g_variant_new_string accepts only valid UTF-8.
  if (startup_id != nullptr && *startup_id != '\0' && g_utf8_validate(startup_id, -1, nullptr)) {
    g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
  }
  const std::string name(kAppIdentifier);
  // g_variant_new ends and clears the builder, and the call consumes the floating result, so
  // neither is freed here. NO_AUTO_START keeps the bus from launching a service when the name has
  // no owner.
  GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), kApplicationPath, "org.gtk.Application", "Activate",
                                                g_variant_new("(a{sv})", &platform_data), G_VARIANT_TYPE_UNIT,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

std::expected<std::filesystem::path, std::string> window_program() {
  std::error_code failed;
  // The kernel's link names the running binary itself: /usr/bin/brenmar-ui gives
  // /usr/bin/brenmar-ui-window.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return std::unexpected("its own path cannot be read: " + failed.message());
  if (!self.is_absolute()) return std::unexpected("its own path is not absolute");
  return self.parent_path() / kWindowProgramName;
}

std::string run_window_program(const std::filesystem::path& program, char** argv) {
  ::execve(program.c_str(), argv, environ);
  // Reached only when execve failed, since success never returns.
  return program.string() + ": " + std::strerror(errno);
}

}  // namespace brenmar
