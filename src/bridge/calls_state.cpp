/*
 * Registers the two state calls on NotebookService, both raising, so a failure fails the call.
 */
#include "bridge/call_binder.h"

namespace quillmoor::bridge {

void add_state_calls(CallTable& calls) {
  calls.add("get_state", &services::NotebookService::get_state_text, Style::raising);
  calls.add("get_state_version", &services::NotebookService::get_state_version, Style::raising);
}

}  // namespace quillmoor::bridge
