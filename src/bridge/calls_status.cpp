// Work status, settings, focus and the daily report. The state calls change the
// document through their rule, save with a backup and answer the public state.
#include "bridge/call_binder.h"

namespace quillmoor::bridge {

void add_status_calls(CallTable& calls) {
  using Notebook = services::NotebookService;
  calls.add("set_work_status", &Notebook::set_work_status, Style::raising);
  calls.add("add_work_status", &Notebook::add_work_status, Style::raising);
  calls.add("remove_work_status", &Notebook::remove_work_status, Style::raising);
  calls.add("update_settings", &Notebook::update_settings, Style::raising);
  calls.add("complete_focus_session", &Notebook::complete_focus_session, Style::raising);
  calls.add("generate_daily_report", &Notebook::generate_daily_report, Style::raising);
}

}  // namespace quillmoor::bridge
