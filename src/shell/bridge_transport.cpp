/*
 * Turns each page message into a call request, runs it through the dispatcher on the worker pool,
 * and posts the outcome back through post_to_main so that answer runs there. A parse failure, an
 * exception from the dispatcher and a pool that refuses the task all become a failed outcome, so
 * each message gets one reply.
 */
#include "shell/bridge_transport.h"

#include "core/messages.h"
#include "core/user_error.h"
#include "shell/call_request.h"

namespace quillmoor::shell {

namespace {

CallRequest parse_message(std::string_view message_json) {
  std::optional<json::value> message = core::parse_json(message_json);
  if (!message || !message->is_object()) throw UserError(messages::REQUEST_NOT_OBJECT);
  return read_call_request(message->get_object());
}

}  // namespace

BridgeTransport::BridgeTransport(Dispatcher dispatch, PostToMain post_to_main,
                                 core::WorkerPool& workers)
    : dispatch_(std::move(dispatch)), post_to_main_(std::move(post_to_main)), workers_(&workers) {}

void BridgeTransport::submit(std::string_view message_json, Answer answer) const {
  // reply copies post_to_main_ and answer by value, and the worker task copies dispatch_, so the
  // task never refers to this once it is queued.
  auto reply = [post = post_to_main_, answer](CallOutcome outcome) {
    post([answer, outcome = std::move(outcome)] { answer(outcome); });
  };
  CallRequest request;
  try {
    request = parse_message(message_json);
  } catch (const std::exception& failure) {
    reply(CallOutcome{false, "", failure.what()});
    return;
  }
  try {
    workers_->submit([dispatch = dispatch_, reply, request = std::move(request)] {
      CallOutcome outcome;
      try {
        outcome = {true, dispatch(request.name, request.args).compact(), ""};
      } catch (const std::exception& failure) {
        outcome = {false, "", failure.what()};
      } catch (...) {
        outcome = {false, "", "桥接调用失败"};
      }
      reply(std::move(outcome));
    });
  } catch (const std::exception& failure) {
    reply(CallOutcome{false, "", failure.what()});
  }
}

}  // namespace quillmoor::shell
