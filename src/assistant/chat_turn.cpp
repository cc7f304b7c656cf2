/*
 * Turns the model's answer into the content and actions the page receives, either whole through
 * finish_answer or streamed by run_copilot_stream on a pool worker. Both paths go through
 * gated_answer: action tags are extracted, then filtered against the user's intent, then
 * reconciled for web tools. The streaming path ends its job on the board through exactly one of
 * finish_answered, finish_cancelled or finish_failed, the catch clauses covering every exception.
 */
#include "assistant/chat_turn.h"

#include <pthread.h>

#include <thread>

#include "ai/chat_stream.h"
#include "assistant/action_tags.h"
#include "assistant/intent_gate.h"
#include "assistant/stream_release.h"
#include "core/json_rules.h"
#include "core/log.h"

namespace quillmoor::assistant {

namespace {

// The intent filter sees only the extracted tags; reconcile_web_tool_response then receives the
// clean text together with the filtered list.
ChatAnswer gated_answer(ExtractedActions extracted, const json::object& agent,
                        const json::array& messages) {
  json::array allowed = filter_agent_actions_for_intent(extracted.actions, agent, messages);
  ReconciledAnswer answer =
      reconcile_web_tool_response(std::move(extracted.text), std::move(allowed), agent, messages);
  return ChatAnswer{std::move(answer.content), std::move(answer.actions)};
}

}  // namespace

ChatAnswer finish_answer(std::string_view raw_answer, const json::object& agent,
                         const json::array& messages) {
  return gated_answer(extract_agent_actions(raw_answer), agent, messages);
}

void run_copilot_stream(const std::shared_ptr<StreamJobBoard>& board, const std::string& id,
                        const StreamSetUp& set_up) {
  try {
    std::optional<ai::StopFlag> stop = board->stop_flag(id);
    // A job the board no longer has yields no stop flag and returns here without any finish call.
    if (!stop) return;
    // The stop flag is checked both before and after set_up, so a stop that arrives during a slow
    // set-up ends the job cancelled before any client is built or the model is asked.
    if ((*stop)->load()) throw ai::AIStreamCancelled();
    const StreamTurn turn = set_up();
    if ((*stop)->load()) throw ai::AIStreamCancelled();
    ai::AIProviderClient client(turn.ai_config);
    board->describe(id, core::text_or_default(turn.agent, "approval_policy", ""), client.provider(),
                    client.model());
    ai::ChatStream stream =
        client.chat_stream(turn.messages, turn.system_prompt, *stop,
                           [board, id](const std::shared_ptr<platform::HttpResponse>& response) {
                             board->register_response(id, response);
                           });
    StreamRelease release;
    // Only what feed returns is appended, so a piece may be held back from the board until later
    // text arrives.
    while (std::optional<std::string> piece = stream.next()) {
      board->append(id, release.feed(*piece));
    }
    // Extraction runs on the whole raw answer, and last_piece gets the clean text so it can append
    // whatever was held back.
    ExtractedActions extracted = extract_agent_actions(release.raw());
    board->append(id, release.last_piece(extracted.text));
    ChatAnswer answer = gated_answer(std::move(extracted), turn.agent, turn.messages);
    board->finish_answered(id, std::move(answer.content), std::move(answer.actions));
  } catch (const ai::AIStreamCancelled&) {
    board->finish_cancelled(id);
  } catch (const std::exception& failure) {
    board->finish_failed(id, failure.what());
  } catch (...) {
    board->finish_failed(id, "对话任务意外结束");
  }
}

void start_stream_worker(std::shared_ptr<StreamJobBoard> board, const std::string& id,
                         StreamSetUp set_up, core::WorkerPool& workers) {
  // A thread name holds 15 bytes: the first 8 characters of the id fit, the
  // whole id goes to the log.
  const std::string name = "qm-ai-" + id.substr(0, 8);
  try {
    workers.submit([board, id, name, set_up = std::move(set_up)] {
      // Sixteen bytes hold the longest thread name plus its terminator. The pool thread's own name
      // is restored after the run, so it does not keep the job's name; run_copilot_stream catches
      // every exception, so the restore is reached.
      char before[16] = {};
      pthread_getname_np(pthread_self(), before, sizeof before);
      pthread_setname_np(pthread_self(), name.c_str());
      run_copilot_stream(board, id, set_up);
      pthread_setname_np(pthread_self(), before);
    });
  } catch (const std::exception& failure) {
    board->finish_failed(id, failure.what());
    throw;
  }
  // Logged only after submit has returned without throwing.
  core::log_event("Copilot stream started: " + id);
}

}  // namespace quillmoor::assistant
