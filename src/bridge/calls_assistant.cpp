// The assistant's calls: the conversation history, asking the assistant, the
// approved actions and the conversations.
#include "bridge/call_binder.h"

namespace quillmoor::bridge {

void add_assistant_calls(CallTable& calls) {
  using Chat = services::ChatService;
  // The history calls are raising: a failure fails the call with its message instead of answering
  // an envelope.
  calls.add("get_copilot_history", &Chat::get_copilot_history, Style::raising);
  // A save that fails ends the call with its failure.
  calls.add("save_copilot_history", &Chat::save_copilot_history, Style::raising);
  calls.add("clear_copilot_history", &Chat::clear_copilot_history, Style::raising);
  // Asking the assistant here answers an envelope in one go; the stream calls below hand out a job
  // id that later polls and cancels use.
  calls.add("copilot_chat", &Chat::copilot_chat, Style::envelope);
  calls.add("start_copilot_stream", &Chat::start_copilot_stream, Style::envelope);
  calls.add("poll_copilot_stream", &Chat::poll_copilot_stream, Style::envelope);
  // Cancelling is boolean, so any failure answers false instead of failing the call.
  calls.add("cancel_copilot_stream", &Chat::cancel_copilot_stream, Style::boolean);
  // Approved actions and their undo, like the conversation calls after them, report their expected
  // failures as refusals inside the envelope.
  calls.add("execute_agent_action", &Chat::execute_agent_action, Style::envelope);
  calls.add("undo_agent_action", &Chat::undo_agent_action, Style::envelope);
  calls.add("list_conversations", &Chat::list_conversations, Style::envelope);
  calls.add("get_conversation", &Chat::get_conversation, Style::envelope);
  calls.add("create_conversation", &Chat::create_conversation, Style::envelope);
  calls.add("open_conversation", &Chat::open_conversation, Style::envelope);
  calls.add("rename_conversation", &Chat::rename_conversation, Style::envelope);
  calls.add("delete_conversation", &Chat::delete_conversation, Style::envelope);
  calls.add("save_conversation", &Chat::save_conversation, Style::envelope);
  calls.add("export_conversation", &Chat::export_conversation, Style::envelope);
}

}  // namespace quillmoor::bridge
