#include "bridge/call_table.h"
#include "bridge/desktop_api.h"

namespace quillmoor::bridge {

// Backup, export, restore and diagnostics. create_backup, restore_data and
// open_data_folder raise; export_data and open_release_notes answer a boolean;
// export_diagnostics answers an envelope.
void add_backup_calls(CallTable& table) {
  using Api = DesktopApi;
  table["create_backup"] = [](Api& api, const json::array&) -> json::value {
    return api.create_backup();
  };
  table["export_data"] = [](Api& api, const json::array&) -> json::value {
    return api.export_data();
  };
  table["export_diagnostics"] = [](Api& api, const json::array&) -> json::value {
    return api.export_diagnostics();
  };
  table["restore_data"] = [](Api& api, const json::array&) -> json::value {
    return api.restore_data();
  };
  table["open_data_folder"] = [](Api& api, const json::array&) -> json::value {
    return api.open_data_folder();
  };
  table["open_release_notes"] = [](Api& api, const json::array&) -> json::value {
    return api.open_release_notes();
  };
}

}  // namespace quillmoor::bridge
