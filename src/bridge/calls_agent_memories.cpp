/*
 * Registers the six agent memory calls answered by MemoryService, all in the envelope style, so
 * their expected failures come back inside {"ok": false} instead of failing the call.
 */
#include "bridge/call_binder.h"

namespace quillmoor::bridge {

void add_agent_memory_calls(CallTable& calls) {
  using Memories = services::MemoryService;
  calls.add("get_agent_memory_state", &Memories::get_agent_memory_state, Style::envelope);
  calls.add("choose_agent_memory_folder", &Memories::choose_agent_memory_folder, Style::envelope);
  calls.add("sync_codex_memories", &Memories::sync_codex_memories, Style::envelope);
  calls.add("set_agent_memory_selection", &Memories::set_agent_memory_selection, Style::envelope);
  calls.add("clear_agent_memories", &Memories::clear_agent_memories, Style::envelope);
  calls.add("get_codex_import_progress", &Memories::get_codex_import_progress, Style::envelope);
}

}  // namespace quillmoor::bridge
