// File, folder and save dialogs for worker threads: the dialog runs on the main
// loop (no nested loop) and the worker waits for its answer.
#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "shell/file_type_filter.h"
#include "shell/gtk_webkit_main_thread.h"
#include "shell/gtk_webkit_window.h"

namespace quillmoor::shell::gtk {

namespace {

using Answer = std::optional<std::vector<std::string>>;

// State for one dialog, kept on the heap: on_response takes ownership of it and fulfills the
// promise that the waiting worker holds.
struct OpenDialog {
  GtkFileChooserNative* dialog = nullptr;
  std::promise<Answer> answer;
};

// Runs on the main loop when the dialog answers; wrapping data in unique_ptr frees the OpenDialog
// however this returns.
void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  Answer answer;
  // Cancel or close gives nullopt, and so does an accept that returns no files.
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
    for (GSList* item = files; item != nullptr; item = item->next) {
      paths.emplace_back(static_cast<char*>(item->data));
      // The list and each of its strings are handed to the caller, so both are freed here after
      // copying.
      g_free(item->data);
    }
    g_slist_free(files);
    if (!paths.empty()) answer = std::move(paths);
  }
  open->answer.set_value(std::move(answer));
  // Drops the reference taken by gtk_file_chooser_native_new.
  g_object_unref(open->dialog);
}

GtkFileChooserAction action_for(services::FileDialogRequest::Kind kind) {
  switch (kind) {
    case services::FileDialogRequest::Kind::kFolder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case services::FileDialogRequest::Kind::kSave:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case services::FileDialogRequest::Kind::kOpenFile:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

const char* title_for(services::FileDialogRequest::Kind kind) {
  switch (kind) {
    case services::FileDialogRequest::Kind::kFolder:
      return "选择文件夹";
    case services::FileDialogRequest::Kind::kSave:
      return "保存文件";
    case services::FileDialogRequest::Kind::kOpenFile:
      break;
  }
  return "打开文件";
}

}  // namespace

std::optional<std::vector<std::string>> GtkWebkitWindow::create_file_dialog(
    const services::FileDialogRequest& request) {
  // Only one worker at a time has a dialog open; others wait here.
  std::lock_guard one_at_a_time(dialog_mutex_);
  auto open = std::make_unique<OpenDialog>();
  std::future<Answer> answer = open->answer.get_future();
  bool shown = while_open(
      [&] {
        GtkFileChooserAction action = action_for(request.kind);
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            title_for(request.kind), GTK_WINDOW(window_), action,
            action == GTK_FILE_CHOOSER_ACTION_SAVE ? "保存" : "选择", "取消");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
          // Overwrite confirmation and a suggested name apply only to save dialogs.
          gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
          if (!request.save_filename.empty()) {
            gtk_file_chooser_set_current_name(chooser, request.save_filename.c_str());
          }
        }
        if (!request.directory.empty()) {
          gtk_file_chooser_set_current_folder(chooser, request.directory.c_str());
        }
        // Folder pickers get no file-type filters.
        if (action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
          for (const std::string& text : request.file_types) {
            FileTypeFilter parsed = parse_file_type(text);
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, parsed.name.c_str());
            for (const std::string& pattern : parsed.patterns) {
              // Each pattern is rewritten so that "*.png" also matches "A.PNG".
              gtk_file_filter_add_pattern(filter, case_insensitive_glob(pattern).c_str());
            }
            gtk_file_chooser_add_filter(chooser, filter);
          }
        }
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        open->dialog = dialog;
        // release hands the OpenDialog to the signal; from here on_response frees it, and the
        // future taken earlier stays tied to its promise.
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), open.release());
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        return true;
      },
      false);
  // When shown is false the future is never waited on, so a dialog that did not open cannot block
  // the worker.
  if (!shown) return std::nullopt;
  // get blocks the worker until on_response sets the value on the main loop.
  return answer.get();
}

}  // namespace quillmoor::shell::gtk
