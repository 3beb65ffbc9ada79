/*
 * Binds the program's transport, settings and restart target into the callables that update passes
 * and installs use. Each call of build_updater makes a new updater, whose install step shares one
 * target and one set of seams with the others.
 */
#include "updates/update_services.h"

#include <memory>

#include "addons/work_folder.h"

namespace brenmar {

UpdatePassServices make_update_services(const ServiceTransport& transport, const Clock& clock,
                                        std::string running_version, UpdaterSettings settings, ExecutableTarget restart,
                                        FileOps& ops, ExecutableInstallSeams seams) {
  UpdatePassServices services;
  services.first_endpoint = settings.link_endpoint;
  // Read before restart is moved into target below, which would leave the path moved-from.
  const auto folder = restart.executable.parent_path();
  services.can_update_in_place = [folder, &ops] { return folder_is_writable(folder, ops); };
  services.clock = &clock;
  // Shared ownership keeps the target alive for an install step even after the services are gone.
  auto target = std::make_shared<const ExecutableTarget>(std::move(restart));
  auto install_seams = std::make_shared<const ExecutableInstallSeams>(std::move(seams));
  services.build_updater =
      [&transport, settings = std::move(settings), version = std::move(running_version), target, install_seams](
          std::chrono::milliseconds timeout) -> std::expected<std::unique_ptr<AppUpdater>, UpdateFailureKind> {
    const auto platform = this_platform_key();
    if (!platform) return std::unexpected(UpdateFailureKind::UnsupportedPlatform);
    HttpUpdaterOptions options;
    options.running_version = version;
    options.platform = *platform;
    options.request_timeout = timeout;
    InstallStep install = [target, install_seams](std::span<const std::uint8_t> file) {
      return install_executable(*target, file, *install_seams);
    };
    // options and install are made anew for each call, while settings and version stay in the
    // builder for the next one.
    return std::make_unique<HttpAppUpdater>(transport, settings, std::move(options), std::move(install));
  };
  return services;
}

}  // namespace brenmar
