// The folder dialog of the shell under a virtual display: a pool thread asks, the
// dialog opens on the main loop over the window, modal, with the title asked for, and
// the thread gets the folder chosen, or nothing when the dialog is cancelled or
// closed. Asked on the main thread itself, it answers nothing at once.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "gui_loop.h"
#include "shell/gtk_folder_chooser.h"
#include "testing/temp_dir.h"

namespace brenmar {
namespace {

using testing::run_until;

constexpr const char* kTitle = "Pick your World of Warcraft folder.";

// Looks through GTK's own list of top-level windows, since the chooser hands out no pointer to its
// dialog. Gives null when no visible one exists. The list is freed, but the windows in it belong
// to GTK.
GtkWindow* open_dialog() {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_WINDOW(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

// One ask on a thread of its own, as a command's work asks from the pool.
class Ask {
 public:
  explicit Ask(FolderChooser& chooser)
      : thread_([this, &chooser] {
          answer_ = chooser.choose_folder(kTitle);
          // Set after the answer is stored: the atomic makes the answer visible to a thread that
          // has seen done() as true, so answer() may be read only after that.
          done_ = true;
        }) {}
  // Joining on the main thread stops the loop the dialog needs, so the ask must be answered before
  // this object goes out of scope.
  ~Ask() { thread_.join(); }
  bool done() const { return done_; }
  const std::optional<std::string>& answer() const { return answer_; }

 private:
  std::optional<std::string> answer_;
  std::atomic<bool> done_{false};
  // Declared last because the thread starts during construction and writes the two members above,
  // which must exist by then.
  std::thread thread_;
};

class FolderChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(parent_, 800, 600);
    gtk_widget_show(GTK_WIDGET(parent_));
    chooser_ = std::make_unique<GtkFolderChooser>([this] { return parent_; });
  }
  void TearDown() override {
    gtk_widget_destroy(GTK_WIDGET(parent_));
    // Handles the events that destroying the window leaves behind, so they do not reach the next
    // test.
    testing::run_pending();
  }

  GtkWindow* parent_ = nullptr;
  std::unique_ptr<GtkFolderChooser> chooser_;
};

TEST_F(FolderChooserTest, TheFolderChosenInTheDialogReachesTheAskingThread) {
  testing::TempDir dir;
  const std::filesystem::path game = dir / "World of Warcraft";
  std::filesystem::create_directory(game);
  Ask ask(*chooser_);
  ASSERT_TRUE(run_until([] { return open_dialog() != nullptr; }));
  GtkWindow* dialog = open_dialog();
  EXPECT_STREQ(gtk_window_get_title(dialog), kTitle);
  EXPECT_TRUE(gtk_window_get_modal(dialog));
  EXPECT_EQ(gtk_window_get_transient_for(dialog), parent_);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_FALSE(ask.done());

  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), game.c_str());
  // The dialog takes the folder over while the loop runs, not within the call above, so accepting
  // before it reports the folder could answer with another one. Each look returns a new string
  // that has to be freed.
  ASSERT_TRUE(run_until([&] {
    gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    const bool there = current != nullptr && game == current;
    g_free(current);
    return there;
  }));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(run_until([&] { return ask.done(); }));
  ASSERT_TRUE(ask.answer().has_value());
  EXPECT_EQ(std::filesystem::path(*ask.answer()), game);
  EXPECT_EQ(open_dialog(), nullptr);
}

TEST_F(FolderChooserTest, ACancelledOrClosedDialogAnswersNothing) {
  for (const bool close_instead : {false, true}) {
    Ask ask(*chooser_);
    ASSERT_TRUE(run_until([] { return open_dialog() != nullptr; }));
    GtkWindow* dialog = open_dialog();
    if (close_instead) {
      // Closes the dialog without sending a response first; the asking thread must still be
      // released.
      gtk_widget_destroy(GTK_WIDGET(dialog));
    } else {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    ASSERT_TRUE(run_until([&] { return ask.done(); })) << close_instead;
    EXPECT_FALSE(ask.answer().has_value()) << close_instead;
  }
}

TEST_F(FolderChooserTest, AskedOnTheMainLoopItselfItAnswersNothingRatherThanWaitForever) {
  struct MainLoopAsk {
    GtkFolderChooser* chooser;
    // The outer optional tells whether the idle callback has run, the inner one holds what the
    // chooser answered. An empty inner value is therefore an answer and ends the wait.
    std::optional<std::optional<std::string>> answer;
  } ask{chooser_.get(), std::nullopt};
  // The callback runs inside the main loop, where waiting for a dialog would block the very loop
  // that has to show it. GLib takes a plain function, so the state travels through the pointer.
  g_idle_add_once(
      +[](gpointer data) {
        auto& held = *static_cast<MainLoopAsk*>(data);
        held.answer = held.chooser->choose_folder(kTitle);
      },
      &ask);
  auto& answer = ask.answer;
  ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
  EXPECT_FALSE(answer->has_value());
  EXPECT_EQ(open_dialog(), nullptr);
}

}  // namespace
}  // namespace brenmar

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The fixture creates windows, so GTK has to be ready before any test runs.
  gtk_init(&argc, &argv);
  return RUN_ALL_TESTS();
}
