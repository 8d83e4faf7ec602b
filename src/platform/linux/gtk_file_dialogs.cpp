#include "platform/linux/gtk_file_dialogs.h"

#include <future>
#include <memory>

namespace orvane::platform {
namespace {

using Paths = std::vector<std::filesystem::path>;

struct PendingDialog {
  std::promise<Result<Paths>> answer;
};

Paths chosen_files(GtkFileChooser* chooser) {
  Paths paths;
  GListModel* files = gtk_file_chooser_get_files(chooser);
  const guint count = g_list_model_get_n_items(files);
  for (guint i = 0; i < count; ++i) {
    auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
    // Bytes as the file system has them; a name need not be UTF-8.
    if (char* path = g_file_get_path(file)) {
      paths.emplace_back(path);
      g_free(path);
    }
    g_object_unref(file);
  }
  g_object_unref(files);
  return paths;
}

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  Paths paths;
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_files(GTK_FILE_CHOOSER(dialog));
  pending->answer.set_value(std::move(paths));
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
}

}  // namespace

Result<std::vector<std::filesystem::path>> GtkFileDialogs::run(const Request& request) {
  if (g_main_context_is_owner(g_main_context_default())) {
    return fail("File dialogs cannot be opened from the window's own thread.");
  }
  auto* pending = new PendingDialog;
  auto answer = pending->answer.get_future();
  run_on_main_([this, request, pending] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title, parent_, request.action, request.accept, "_Cancel");
    // Not modal: GTK drops the window manager's close request for a window
    // under a modal dialog, and closing the window must end the program even
    // while a dialog is open. Commands queue behind the dialog meanwhile.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    if (request.multiple) gtk_file_chooser_set_select_multiple(chooser, TRUE);
    if (request.filter != nullptr) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, request.filter->name.c_str());
      // Suffixes match in any letter case.
      for (const auto& extension : request.filter->extensions) {
        gtk_file_filter_add_suffix(filter, extension.c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);
      gtk_file_chooser_set_filter(chooser, filter);
      g_object_unref(filter);
    }
    if (request.default_name != nullptr) {
      gtk_file_chooser_set_current_name(chooser, request.default_name->c_str());
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return answer.get();
}

Result<std::optional<std::filesystem::path>> GtkFileDialogs::pick_one(const FileFilter& filter) {
  auto paths =
      run({GTK_FILE_CHOOSER_ACTION_OPEN, false, "Open Document", "_Open", &filter, nullptr});
  if (!paths) return fail(paths.error());
  if (paths->empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>{std::move(paths->front())};
}

Result<std::vector<std::filesystem::path>> GtkFileDialogs::pick_many(const FileFilter& filter) {
  return run({GTK_FILE_CHOOSER_ACTION_OPEN, true, "Open Documents", "_Open", &filter, nullptr});
}

// GTK's folder chooser: the learner opens a folder and accepts it; the
// answer is the folder, whatever it holds.
Result<std::optional<std::filesystem::path>> GtkFileDialogs::pick_folder() {
  auto paths =
      run({GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, "Add Folder", "_Add", nullptr, nullptr});
  if (!paths) return fail(paths.error());
  if (paths->empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>{std::move(paths->front())};
}

// GTK 4's save dialog asks "A file named … already exists. Do you want to
// replace it?" by itself (GTK 3's do-overwrite-confirmation is gone, the
// check is always on), so an existing file is replaced only once the learner
// said so.
Result<std::optional<std::filesystem::path>> GtkFileDialogs::save_as(
    const std::string& default_name) {
  auto paths =
      run({GTK_FILE_CHOOSER_ACTION_SAVE, false, "Save As", "_Save", nullptr, &default_name});
  if (!paths) return fail(paths.error());
  if (paths->empty()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>{std::move(paths->front())};
}

}  // namespace orvane::platform
