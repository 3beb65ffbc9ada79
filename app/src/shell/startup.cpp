#include "shell/startup.h"

#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "assets/embedded_assets.h"
#include "commands/command_dispatcher.h"
#include "commands/command_gate.h"
#include "commands/invoke_batch.h"
#include "commands/worker_pool.h"
#include "config/build_constants.h"
#include "config/updater_settings.h"
#include "launcher/automation_option.h"
#include "program/close_rules.h"
#include "program/program_core.h"
#include "program/run_folder.h"
#include "self_update/self_update.h"
#include "shell/glib_poster.h"
#include "shell/gtk_folder_chooser.h"
#include "shell/gtk_main_window.h"
#include "shell/page_view.h"
#include "shell/program_shell.h"
#include "shell/quit_signals.h"
#include "shell/shell_app.h"
#include "shell/webkit_switches.h"
#include "signed_documents/trust_keys.h"
#include "state/core.h"
#include "updates/app_updater.h"
#include "updates/update_services.h"

namespace brenmar {
namespace {

std::optional<ServedAsset> served_asset(std::string_view path) {
  const EmbeddedAsset* asset = find_asset(path);
  if (asset == nullptr) return std::nullopt;
  auto bytes = asset_bytes(*asset);
  if (!bytes) return std::nullopt;
  return ServedAsset{std::string(asset->content_type), std::move(*bytes)};
}

// The page descriptions the configuration digests, from the embedded table.
std::vector<PageAsset> page_assets() {
  std::vector<PageAsset> page;
  for (const EmbeddedAsset& asset : embedded_assets())
    page.push_back({asset.path, asset.content_type, asset.sha256_hex});
  return page;
}

std::filesystem::path cache_folder(const ProcessEnvironment& env) {
  if (const auto cache = env.get("XDG_CACHE_HOME"); cache && is_absolute_path_text(*cache)) {
    return std::filesystem::path(*cache) / kAppIdentifier;
  }
  if (const auto home = env.get("HOME"); home && is_absolute_path_text(*home)) {
    return std::filesystem::path(*home) / ".cache" / kAppIdentifier;
  }
  return {};
}

std::filesystem::path icon_folder(const ProcessEnvironment& env, const std::filesystem::path& cache,
                                  RunFolder& run_folder) {
  if (const auto runtime = env.get("XDG_RUNTIME_DIR"); runtime && is_absolute_path_text(*runtime)) {
    return std::filesystem::path(*runtime) / kAppIdentifier / "icons";
  }
  if (!cache.empty()) return cache / "icons";
  const auto own = run_folder.get();
  return own ? *own / "icons" : std::filesystem::path();
}

// The web view's folders. Without a data folder the view keeps nothing; with one but
// no cache folder, its cache lives for this run only.
void set_page_folders(PageViewConfig& page, const Core& core, const std::filesystem::path& cache,
                      RunFolder& run_folder) {
  if (!core.app_data_folder) return;
  page.data_folder = *core.app_data_folder / "web";
  if (!cache.empty()) {
    page.cache_folder = cache / "web";
  } else if (const auto own = run_folder.get()) {
    page.cache_folder = *own / "web-cache";
  }
}

// The program's own end, from the loop's end or an update's install: what was made for
// this run goes, then the process ends without tearing anything down (the quit paths
// keep the install lock held, and work may still run on the pool).
[[noreturn]] void end_program(RunFolder& run_folder, int code) {
  run_folder.remove();
  std::fflush(nullptr);
  std::_Exit(code);
}

// A build with an updater: what its passes and installs use (the running executable,
// unless `target` names another, is what an install replaces and starts again; the
// install then ends the program through `end`), then the worker. Without the updater's
// settings or the executable's path nothing starts: no pass could run.
void start_self_update(const CoreHandle& core, const PluginSettings& plugins, const ProcessEnvironment& env,
                       std::optional<ExecutableTarget> target, std::function<void(int)> end) {
  if (!core->updater_configured) return;
  auto settings = read_updater_settings(plugins);
  if (!settings) return;
  if (!target) {
    std::error_code failed;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed || !self.is_absolute()) return;
    target = ExecutableTarget{self, {self.string()}, restart_environment(env)};
  }
  ExecutableInstallSeams seams;
  seams.end = std::move(end);
  set_update_services(
      *core, make_update_services(core->session.transport(), core->session.clock(), core->session.version(),
                                  std::move(*settings), std::move(*target), *core->file_ops, std::move(seams)));
  start_update_worker(core);
}

}  // namespace

void stop_start_up(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  std::_Exit(kFatalExitCode);
}

StartupParts program_startup_parts(int argc, char** argv) {
  StartupParts parts;
  parts.trust_keys = build::kTrustKeys;
  parts.configuration = [] { return generate_app_context(page_assets()); };
  parts.environment = ProcessEnvironment::from_process();
  parts.first_reply_fd = first_reply_pipe(parts.environment);
  parts.automation = asks_for_automation(argc, argv);
  return parts;
}

int run_program(StartupParts parts) {
  prepare_page_painting();
  drop_webkit_switches(parts.automation);
  // Nothing is written to the console: the libraries' own messages are dropped too.
  g_log_set_writer_func(
      +[](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }, nullptr, nullptr);
  auto keys = load_trust_keys(parts.trust_keys, parts.key_environment);
  if (!keys) stop_start_up(kKeysFailedText);

  std::optional<AppContext> context;
  const auto built = run_on_own_stack(parts.configuration_stack, [&] {
    auto made = parts.configuration();
    if (!made) throw std::runtime_error(made.error());
    context = std::move(*made);
  });
  if (!built) stop_start_up(built.error() == ThreadRun::NotStarted ? kThreadFailedText : kConfigurationFailedText);
  if (!check_app_identity(context->config)) stop_start_up(kWrongIdentityText);

  const bool updater = updater_configured(context->config.plugins);
  CoreParts core_parts = program_core_parts(std::move(*keys), context->package_identity.version.text(),
                                            parts.environment, std::move(parts.service));
  core_parts.updater_configured = updater;
  if (parts.adjust_core) parts.adjust_core(core_parts);
  CoreHandle core = build_core(std::move(core_parts));

  if (!gtk_init_check(nullptr, nullptr)) stop_start_up(kNoDisplayText);
  name_program_after_application();
  // A WebDriver session's start claims the name too: a second instance on the same
  // data could install into the same game folder at once, so it is refused while
  // another one runs, and a later plain start hands over to the session's.
  ShellApp app(/*unique=*/true);
  const auto primary = app.register_instance();
  if (!primary) stop_start_up(std::string(kCouldNotStartText) + ": " + primary.error());
  if (!*primary) {
    if (parts.automation) stop_start_up(kAlreadyRunningText);
    return app.hand_over();
  }

  // From here on, a signal to end quits as the tray's Quit does, once the loop runs.
  QuitSignals quit_signals([&core] { quit_on_signal(core); });
  if (core->app_data_folder) remove_leftover_writes(*core->app_data_folder);
  if (!start_sign_in_restore(core, core->session, parts.start_restore_thread)) stop_start_up(kRestoreFailedText);

  WorkerPool pool;
  GlibPoster poster;
  CommandDispatcher dispatcher(core, pool, poster);
  std::unique_ptr<ProgramShell> shell;
  const std::filesystem::path cache = cache_folder(parts.environment);
  RunFolder run_folder(parts.environment);
  int first_reply_fd = parts.first_reply_fd;
  auto answer_call = [&](std::string message, bool own_page, EnvelopeCompletion reply) {
    auto call = read_invoke_message(message);
    if (!call) {
      reply(envelope_text(CommandOutcome(call.error())));
      return;
    }
    CallSource source;
    source.own_page = own_page;
    answer_invoke(dispatcher, source, call->name, std::move(call->args),
                  [reply = std::move(reply), &first_reply_fd](CommandOutcome outcome) mutable {
                    reply(envelope_text(outcome));
                    if (first_reply_fd >= 0) {
                      const char mark = '!';
                      if (::write(first_reply_fd, &mark, 1) == 1) ::close(first_reply_fd);
                      first_reply_fd = -1;
                    }
                  });
  };
  // A batch of the page's calls is answered call by call, and crosses back as one array.
  auto answer_page = [&](std::string message, bool own_page, EnvelopeReply reply) {
    auto batch = read_invoke_batch(message);
    if (!batch) {
      reply(envelope_text(CommandOutcome(batch.error())));
    } else if (batch->has_value()) {
      answer_each(
          std::move(**batch),
          [&answer_call, own_page](std::string call, EnvelopeCompletion done) {
            answer_call(std::move(call), own_page, std::move(done));
          },
          std::move(reply));
    } else {
      answer_call(std::move(message), own_page, std::move(reply));
    }
  };

  std::function<void()> ready_script = [&] {
    RunningProgram running{core, *shell, [&answer_page](std::string message, std::function<void(std::string)> reply) {
                             answer_page(std::move(message), true, std::move(reply));
                           }};
    parts.on_ready(running);
  };
  auto setup = [&]() -> std::expected<void, std::string> {
    ShellParts pieces;
    pieces.page.assets = served_asset;
    pieces.page.content_policy = std::string(context->config.security.content_policy);
    pieces.page.freeze_prototype = context->config.security.freeze_object_prototype;
    set_page_folders(pieces.page, *core, cache, run_folder);
    pieces.page.automation = parts.automation;
    pieces.page.invoke = [&answer_page](std::string message, bool own_page, EnvelopeReply reply) {
      answer_page(std::move(message), own_page, std::move(reply));
    };
    pieces.icon_folder = icon_folder(parts.environment, cache, run_folder);
    pieces.on_tray = [&core](std::string_view id) { on_tray_menu(*core, id); };
    pieces.on_close_request = [&core] { on_close_requested(*core); };
    auto made = ProgramShell::build(app, std::move(pieces));
    if (!made) return std::unexpected(made.error());
    shell = std::move(*made);
    core->main_window.set(shell->window());
    core->folder_chooser.set(
        std::make_shared<GtkFolderChooser>([window = std::weak_ptr<GtkMainWindow>(shell->window())]() -> GtkWindow* {
          const auto held = window.lock();
          return held ? held->window() : nullptr;
        }));
    shell->window()->show();
    start_self_update(core, context->config.plugins, parts.environment, parts.update_target,
                      [&run_folder](int code) { end_program(run_folder, code); });
    if (parts.on_ready) {
      g_idle_add_once(
          +[](gpointer data) { (*static_cast<std::function<void()>*>(data))(); }, &ready_script);
    }
    return {};
  };
  const auto ran = app.run(setup, [&shell] {
    if (shell) shell->window()->show();
  });
  if (!ran) {
    run_folder.remove();
    stop_start_up(std::string(kCouldNotStartText) + ": " + ran.error());
  }
  end_program(run_folder, *ran);
}

}  // namespace brenmar
