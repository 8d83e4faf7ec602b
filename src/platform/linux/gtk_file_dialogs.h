// FileDialogs as GTK's native file choosers (GtkFileChooserNative: GTK 4.8
// has no GtkFileDialog). Called from the command thread: each dialog is shown
// on the GTK main thread, above the window, while the calling command
// waits for the learner's answer. Calling from the main thread itself is
// refused, since it would wait for itself.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/file_dialogs.h"

namespace orvane::platform {

class GtkFileDialogs final : public FileDialogs {
 public:
  // Queues a function to run on the GTK main thread (the shell's own hop, so
  // the dialogs need nothing of the shell).
  using MainThreadRunner = std::function<void(std::function<void()>)>;

  // parent: the window the dialogs belong to; must outlive every dialog.
  GtkFileDialogs(GtkWindow* parent, MainThreadRunner run_on_main)
      : parent_(parent), run_on_main_(std::move(run_on_main)) {}

  Result<std::optional<std::filesystem::path>> pick_one(const FileFilter& filter) override;
  Result<std::vector<std::filesystem::path>> pick_many(const FileFilter& filter) override;
  Result<std::optional<std::filesystem::path>> pick_folder() override;
  Result<std::optional<std::filesystem::path>> save_as(const std::string& default_name) override;

 private:
  struct Request {
    GtkFileChooserAction action;
    bool multiple;
    const char* title;
    const char* accept;
    const FileFilter* filter;
    const std::string* default_name;
  };
  Result<std::vector<std::filesystem::path>> run(const Request& request);

  GtkWindow* parent_;
  MainThreadRunner run_on_main_;
};

}  // namespace orvane::platform
