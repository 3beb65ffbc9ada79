/*
 * Lets a worker thread ask for a folder and wait while the main loop shows the dialog.
 * choose_folder queues a Request and sleeps on an Answer; the main loop builds the dialog, whose
 * response or destruction fills the Answer and wakes the sleeper. The Answer is shared by the
 * waiter, the request and both signal handlers, so it lives until the last of them lets go.
 */
#include "shell/gtk_folder_chooser.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace brenmar {
namespace {

// What the main loop hands back to the waiting thread.
struct Answer {
  // Guards `done` and `folder`, which the main thread writes and the waiting thread reads.
  std::mutex mutex;
  std::condition_variable ready;
  bool done = false;
  std::optional<std::string> folder;

  void give(std::optional<std::string> chosen) {
    {
      std::lock_guard held(mutex);
      folder = std::move(chosen);
      done = true;
    }
    // Notified after the mutex is released, so the woken thread need not wait for it again.
    ready.notify_all();
  }
};

// Takes over a string GTK allocated: it is copied and freed here, and null becomes none.
std::optional<std::string> take_gchar(gchar* text) {
  if (text == nullptr) return std::nullopt;
  std::string copy(text);
  g_free(text);
  return copy;
}

std::optional<std::string> chosen_folder(GtkFileChooser* chooser) {
  // The file name is null for a place without a local path, and then the URI is used.
  if (auto path = take_gchar(gtk_file_chooser_get_filename(chooser))) return path;
  return take_gchar(gtk_file_chooser_get_uri(chooser));
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* answer = static_cast<std::shared_ptr<Answer>*>(data);
  std::optional<std::string> folder;
  // Every response but Select leaves `folder` empty, which the caller sees as none.
  if (response == GTK_RESPONSE_ACCEPT) folder = chosen_folder(GTK_FILE_CHOOSER(dialog));
  (*answer)->give(std::move(folder));
  // Must come after give(): destroying the dialog runs the "destroy" handler, which would
  // otherwise answer none before the chosen folder is stored.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// GLib calls this when it frees a handler's closure, so each handler deletes its own heap-held
// reference.
void drop_answer(gpointer data, GClosure*) {
  delete static_cast<std::shared_ptr<Answer>*>(data);
}

void show_dialog(const std::string& title, GtkWindow* parent, std::shared_ptr<Answer> answer) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // Destroying the dialog without a response (its parent went away) still answers.
  auto* on_destroy = new std::shared_ptr<Answer>(answer);
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          Answer& held = **static_cast<std::shared_ptr<Answer>*>(data);
                          bool answered = false;
                          {
                            std::lock_guard lock(held.mutex);
                            answered = held.done;
                          }
                          // After a normal response `done` is already true, and the chosen folder
                          // is left as it is.
                          if (!answered) held.give(std::nullopt);
                        }),
                        on_destroy, drop_answer, GConnectFlags{});
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new std::shared_ptr<Answer>(std::move(answer)),
                        drop_answer, GConnectFlags{});
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

// The dialog is shown from an idle source of the default context, so it runs on the
// thread that turns the main loop whichever thread asked (g_main_context_invoke would
// run it on the asking thread whenever the loop is between iterations).
struct Request {
  std::string title;
  std::function<GtkWindow*()> parent;
  std::shared_ptr<Answer> answer;
};

gboolean show_requested(gpointer data) {
  const Request& request = *static_cast<Request*>(data);
  // `parent` is called here, on the main loop's thread, because it hands out a GTK widget.
  show_dialog(request.title, request.parent ? request.parent() : nullptr, request.answer);
  return G_SOURCE_REMOVE;
}

void drop_request(gpointer data) {
  delete static_cast<Request*>(data);
}

}  // namespace

GtkFolderChooser::GtkFolderChooser(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

std::optional<std::string> GtkFolderChooser::choose_folder(std::string_view title) {
  // The thread turning the loop owns the default context; waiting below would stop the loop that
  // has to show the dialog.
  if (g_main_context_is_owner(g_main_context_default())) return std::nullopt;
  auto answer = std::make_shared<Answer>();
  g_idle_add_full(G_PRIORITY_DEFAULT, show_requested, new Request{std::string(title), parent_, answer}, drop_request);
  std::unique_lock held(answer->mutex);
  // Testing `done` covers an answer given before the wait begins as well as a spurious wake-up.
  answer->ready.wait(held, [&] { return answer->done; });
  // `held` is declared after `answer`, so the mutex is unlocked before this reference to the
  // Answer is dropped.
  return std::move(answer->folder);
}

}  // namespace brenmar
