// Asking the assistant. The prompt is built under the lock; the model is asked
// outside it, on copies.
#include <chrono>

#include "agent/agent_skills.h"
#include "ai/provider_client.h"
#include "assistant/agent_context.h"
#include "assistant/chat_turn.h"
#include "assistant/conversation.h"
#include "assistant/system_prompt.h"
#include "bridge/desktop_api.h"
#include "bridge/envelope.h"
#include "core/json_rules.h"
#include "core/text.h"

namespace quillmoor::bridge {

namespace {

// Longest query, as cut by core::cp_cut, that is passed on to build the agent context.
constexpr std::size_t kQueryLimit = 1000;

// Wall-clock seconds since the epoch, with fractions, given to the stream job store when a job
// starts.
double seconds_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The query is the content of the last message, so messages must be non-empty and their last item
// an object with content.
std::string query_of(const json::array& messages) {
  return core::cp_cut(core::as_text(messages.back().as_object().at("content")), kQueryLimit);
}

}  // namespace

// Holding the lock keeps the configuration, the skill instructions and the notebook data
// consistent with each other while the prompt is put together.
std::string DesktopApi::_agent_system_prompt(std::string_view query) {
  std::lock_guard guard(_lock);
  return assistant::agent_system_prompt(
      _agent_config, agent::build_instruction_context(_agent_config, _locations.agent_skills_dir),
      assistant::build_agent_context(_data, _agent_config, query));
}

json::object DesktopApi::copilot_chat(const json::value& payload) {
  try {
    const json::array messages = assistant::prepare_copilot_messages(payload);
    // Only copies leave the lock, so the model request below runs without holding it while it
    // waits.
    auto [ai_config, prompt] = with_lock([&] {
      return std::pair{core::object_view(core::stored_or(_data, "ai_config", nullptr)),
                       _agent_system_prompt(query_of(messages))};
    });
    ai::AIProviderClient client(ai_config);
    const std::string raw = client.chat(messages, prompt);
    // The agent settings are read again after the reply, so finish_answer and approval_policy use
    // the settings as they are at that moment.
    const json::object agent = with_lock([&] { return _agent_config.at("agent").as_object(); });
    assistant::ChatAnswer answer = assistant::finish_answer(raw, agent, messages);
    return Envelope::ok({{"content", std::move(answer.content)},
                         {"actions", std::move(answer.actions)},
                         {"approval_policy", agent.at("approval_policy")},
                         {"provider", client.provider()},
                         {"model", client.model()}});
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "copilot_chat"));
  }
}

json::object DesktopApi::start_copilot_stream(const json::value& payload) {
  try {
    assistant::StreamTurn turn;
    turn.messages = assistant::prepare_copilot_messages(payload);
    // The job is registered in the same locked step that builds its prompt; the worker starts
    // after the lock is released, and the call returns the job id at once.
    std::string id = with_lock([&] {
      turn.ai_config = core::object_view(core::stored_or(_data, "ai_config", nullptr));
      turn.system_prompt = _agent_system_prompt(query_of(turn.messages));
      turn.agent = _agent_config.at("agent").as_object();
      return _stream_jobs->start(core::as_text(turn.agent.at("approval_policy")), seconds_now());
    });
    assistant::start_stream_worker(_stream_jobs, id, std::move(turn), _workers);
    return Envelope::ok({{"job_id", id}});
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "start_copilot_stream"));
  }
}

json::object DesktopApi::poll_copilot_stream(const json::value& job_id) {
  std::optional<json::object> state = _stream_jobs->poll(core::as_text(job_id));
  // An unknown job id is refused rather than failing the call.
  if (!state) return Envelope::refused(assistant::NO_SUCH_STREAM_JOB);
  return Envelope::ok(std::move(*state));
}

bool DesktopApi::cancel_copilot_stream(const json::value& job_id) {
  return _stream_jobs->cancel(core::as_text(job_id));
}

}  // namespace quillmoor::bridge
