#include "bridge/call_binder.h"

namespace quillmoor::bridge {

// Backup, export, restore and diagnostics. An export or an opened folder that
// fails after the dialog fails the call; the release notes answer false instead.
void add_backup_calls(CallTable& calls) {
  using Notebook = services::NotebookService;
  calls.add("create_backup", &Notebook::create_backup, Style::raising);
  calls.add("export_data", &Notebook::export_data, Style::raising);
  calls.add("export_diagnostics", &Notebook::export_diagnostics, Style::envelope);
  calls.add("restore_data", &Notebook::restore_data, Style::raising);
  calls.add("open_data_folder", &Notebook::open_data_folder, Style::raising);
  calls.add("open_release_notes", &Notebook::open_release_notes, Style::boolean);
}

}  // namespace quillmoor::bridge
