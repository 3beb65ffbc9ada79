#include "shell/quit_signals.h"

#include <glib-unix.h>

#include <csignal>
#include <utility>

namespace brenmar {

QuitSignals::QuitSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sources_.push_back(g_unix_signal_add(signal, received, this));
}

QuitSignals::~QuitSignals() {
  for (const guint source : sources_) g_source_remove(source);
}

gboolean QuitSignals::received(gpointer data) {
  auto* self = static_cast<QuitSignals*>(data);
  if (!self->received_) {
    self->received_ = true;
    if (self->on_signal_) self->on_signal_();
  }
  // The source stays: a later signal must not end the program by its default either.
  return G_SOURCE_CONTINUE;
}

}  // namespace brenmar
