#include "bridge/call_binder.h"
#include "bridge/desktop_api.h"

namespace quillmoor::bridge {

// Backup, export, restore and diagnostics. An export or an opened folder that
// fails after the dialog fails the call; the release notes answer false instead.
void add_backup_calls(CallTable& calls) {
  using Api = DesktopApi;
  calls.add("create_backup", &Api::create_backup, Style::raising);
  calls.add("export_data", &Api::export_data, Style::raising);
  calls.add("export_diagnostics", &Api::export_diagnostics, Style::envelope);
  calls.add("restore_data", &Api::restore_data, Style::raising);
  calls.add("open_data_folder", &Api::open_data_folder, Style::raising);
  calls.add("open_release_notes", &Api::open_release_notes, Style::boolean);
}

}  // namespace quillmoor::bridge
