// GtkFolderChooser: the folder dialog of the FolderChooser seam, in GTK.
//
// A modal GtkFileChooserDialog picking one folder, made and run on the main loop and
// parented to the window that `parent` gives there (none: no parent). The asking pool
// thread blocks until the dialog answers: the chosen folder's path, or its address
// when it has no local path; none when it was cancelled or closed. Asked on the main
// thread itself it answers none at once, since the dialog could never run.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "state/folder_chooser.h"

namespace brenmar {

class GtkFolderChooser final : public FolderChooser {
 public:
  explicit GtkFolderChooser(std::function<GtkWindow*()> parent);

  std::optional<std::string> choose_folder(std::string_view title) override;

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace brenmar
