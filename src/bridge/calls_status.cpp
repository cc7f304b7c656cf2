#include "bridge/call_binder.h"
#include "bridge/desktop_api.h"
#include "core/time_stamp.h"
#include "notebook/daily_report.h"

namespace quillmoor::bridge {

std::string DesktopApi::generate_daily_report() {
  std::lock_guard guard(_lock);
  return notebook::daily_report(_data, core::now_text().substr(0, 10));
}

// Work status, settings, focus and the daily report.
void add_status_calls(CallTable& calls) {
  using Api = DesktopApi;
  calls.add("set_work_status", &Api::set_work_status, Style::raising);
  calls.add("add_work_status", &Api::add_work_status, Style::raising);
  calls.add("remove_work_status", &Api::remove_work_status, Style::raising);
  calls.add("update_settings", &Api::update_settings, Style::raising);
  calls.add("complete_focus_session", &Api::complete_focus_session, Style::raising);
  calls.add("generate_daily_report", &Api::generate_daily_report, Style::raising);
}

}  // namespace quillmoor::bridge
