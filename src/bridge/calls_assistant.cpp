// The assistant's calls: the conversation history and asking the assistant.
#include "bridge/call_binder.h"

namespace quillmoor::bridge {

void add_assistant_calls(CallTable& calls) {
  using Chat = services::ChatService;
  calls.add("get_copilot_history", &Chat::get_copilot_history, Style::raising);
  // A save that fails ends the call with its failure.
  calls.add("save_copilot_history", &Chat::save_copilot_history, Style::raising);
  calls.add("clear_copilot_history", &Chat::clear_copilot_history, Style::raising);
  calls.add("copilot_chat", &Chat::copilot_chat, Style::envelope);
  calls.add("start_copilot_stream", &Chat::start_copilot_stream, Style::envelope);
  calls.add("poll_copilot_stream", &Chat::poll_copilot_stream, Style::envelope);
  calls.add("cancel_copilot_stream", &Chat::cancel_copilot_stream, Style::boolean);
  calls.add("execute_agent_action", &Chat::execute_agent_action, Style::envelope);
  calls.add("undo_agent_action", &Chat::undo_agent_action, Style::envelope);
}

}  // namespace quillmoor::bridge
