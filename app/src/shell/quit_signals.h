// QuitSignals: SIGTERM (a logout, a system shutdown, kill), SIGINT and SIGHUP end the
// program through its own quit path instead of the signal's default end, which would
// skip what the program does as it ends (the run folder's removal) and could cut an
// install in the middle of a write.
//
// While it lives, each of these signals runs `on_signal` on the main loop, the first
// one only: later ones change nothing. Main thread only.
#pragma once

#include <glib.h>

#include <functional>
#include <vector>

namespace brenmar {

class QuitSignals {
 public:
  explicit QuitSignals(std::function<void()> on_signal);
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  static gboolean received(gpointer data);
  std::function<void()> on_signal_;
  bool received_ = false;
  std::vector<guint> sources_;
};

}  // namespace brenmar
