/*
 * Turns a provider's streamed HTTP body into text pieces. ChatStream::next calls State::pull,
 * which starts the request on its first call, feeds received chunks to a LineSplitter and passes
 * each whole line to parse_stream_line, which finds the text by the provider family's JSON shape.
 * State tracks the phase, the response and whether the response callback is still owed a final
 * null. end() is the one exit that closes the response and hands that null over. HTTP failures are
 * turned into AIProviderError or AIStreamCancelled only after the state has ended.
 */
#include "ai/chat_stream.h"

#include "ai/stream_text.h"
#include "core/json_rules.h"
#include "core/messages.h"
#include "core/text.h"

namespace quillmoor::ai {

namespace {

using core::member;

const json::object* object_member(const json::object& object, std::string_view key) {
  const json::value* value = member(object, key);
  return value != nullptr && value->is_object() ? &value->get_object() : nullptr;
}

// Expected shape choices[0].delta.content; anything else yields "" rather than an error.
std::string chat_completions_text(const json::object& chunk) {
  const json::value* choices = member(chunk, "choices");
  if (choices == nullptr || !choices->is_array() || choices->get_array().empty()) return "";
  const json::value& first = choices->get_array().front();
  if (!first.is_object()) return "";
  const json::value* delta = member(first.get_object(), "delta");
  if (delta == nullptr) return "";
  if (!delta->is_object()) return "";
  return content_text(member(delta->get_object(), "content"));
}

// Only "content_block_delta" events carry text, in delta.text; every other event type yields "".
std::string messages_text(const json::object& event) {
  const json::value* type = member(event, "type");
  if (type == nullptr || !type->is_string() || type->get_string() != "content_block_delta") {
    return "";
  }
  const json::object* delta = object_member(event, "delta");
  return delta != nullptr ? scalar_text(member(*delta, "text")) : "";
}

// Local chat lines carry their text in message.content.
std::string local_chat_text(const json::object& line) {
  const json::object* message = object_member(line, "message");
  return message != nullptr ? scalar_text(member(*message, "content")) : "";
}

}  // namespace

std::string parse_stream_line(std::string_view provider, std::string_view line) {
  // Trimming also drops the CR of a CR LF line.
  const std::string text = core::trimmed(core::utf8_lossy(line));
  std::string_view rest = text;
  if (rest.empty() || rest.starts_with("event:")) return "";
  std::string data;
  // A line without the "data:" prefix is parsed as bare JSON, as it stands.
  if (rest.starts_with("data:")) {
    data = core::trimmed(rest.substr(5));
    rest = data;
  }
  // The "[DONE]" marker and lines that are not a JSON object yield no text; they never raise.
  if (rest.empty() || rest == "[DONE]") return "";
  const auto parsed = core::parse_json(rest);
  if (!parsed || !parsed->is_object()) return "";
  switch (family_of(provider)) {
    case ProviderFamily::messages:
      return messages_text(parsed->get_object());
    case ProviderFamily::local_chat:
      return local_chat_text(parsed->get_object());
    case ProviderFamily::chat_completions:
      return chat_completions_text(parsed->get_object());
  }
  return "";
}

std::optional<std::string_view> LineSplitter::next_line() {
  // The search resumes at scan_, so bytes of an unfinished line are not searched twice.
  const std::size_t end = pending_.find('\n', scan_);
  if (end == std::string::npos) {
    // Keep only the unfinished line, and remember how far it has been searched, so
    // a long line arriving in many small chunks is scanned once.
    pending_.erase(0, start_);
    start_ = 0;
    scan_ = pending_.size();
    return std::nullopt;
  }
  // A view into pending_, which the next call may erase; that is why it stays valid only until
  // then.
  const std::string_view line(pending_.data() + start_, end - start_);
  start_ = end + 1;
  scan_ = start_;
  return line;
}

std::optional<std::string> LineSplitter::take_rest() {
  // Nothing when the body ended with a line feed or was empty.
  if (start_ >= pending_.size()) return std::nullopt;
  std::string rest = pending_.substr(start_);
  pending_.clear();
  start_ = 0;
  scan_ = 0;
  return rest;
}

struct ChatStream::State {
  State(AIProviderClient c, json::value m, std::string prompt, StopFlag flag, ResponseCallback cb)
      : client(std::move(c)),
        messages(std::move(m)),
        system_prompt(std::move(prompt)),
        cancel_event(std::move(flag)),
        callback(std::move(cb)) {}

  AIProviderClient client;
  json::value messages;
  std::string system_prompt;
  StopFlag cancel_event;
  ResponseCallback callback;

  enum class Phase { not_started, reading, ended } phase = Phase::not_started;
  std::shared_ptr<platform::HttpResponse> response;
  bool callback_owed = false;  // the opening was attempted: null is still to be handed over
  LineSplitter lines;
  // Set once read reports the end, so the loop in pull never reads again.
  bool body_ended = false;
  // Counted in code points across all pieces.
  std::size_t delivered_chars = 0;
  bool delivered = false;

  // Without a flag the stream is never stopped.
  bool stopped() const { return cancel_event && cancel_event->load(); }

  // Every way out: the response closed first, then the callback told, exactly once.
  void end() noexcept {
    phase = Phase::ended;
    if (response) response->finish();
    response.reset();
    // Cleared before the call, so a second end(), such as the destructor after a failure, does not
    // repeat it.
    if (callback_owed) {
      callback_owed = false;
      if (callback) {
        try {
          callback(nullptr);
        } catch (...) {
          // The caller's bookkeeping failing must not hide how the stream ended.
        }
      }
    }
  }

  void start() {
    // Planned before the phase changes: if planning throws, nothing is owed and end() calls no
    // callback.
    const PlannedRequest planned = client._plan_request(messages, system_prompt, true);
    phase = Phase::reading;
    // Owed from here on, so every later failure still hands the null over.
    callback_owed = true;
    response =
        platform::HttpResponse::create(client._build_request(planned, client._timeouts().stream));
    // Handed over before connecting, so a stop while the server keeps us waiting for
    // its headers closes the response at once instead of after the time-out.
    if (callback) callback(response);
    response->open();
    if (response->status() < 200 || response->status() > 299) {
      std::string error_body;
      try {
        // Reads until the limit is reached or passed; the last chunk may overshoot it.
        while (error_body.size() < MAX_ERROR_BODY_BYTES && response->read(error_body)) {
        }
      } catch (const platform::HttpError&) {
        // The status alone still tells the user what went wrong.
      }
      client._raise_http_error(response->status(), error_body);
    }
  }

  // The piece a line yields, or nothing.
  std::optional<std::string> take(std::string_view line) {
    // Checked per line, so a stop takes effect between pieces and not only between reads.
    if (stopped()) throw AIStreamCancelled();
    std::string text = parse_stream_line(client.provider(), line);
    if (text.empty()) return std::nullopt;
    delivered_chars += core::cp_length(text);
    // The piece that crosses the limit is not returned.
    if (delivered_chars > MAX_STREAM_CHARS) throw AIProviderError(messages::RESPONSE_TOO_LARGE);
    delivered = true;
    return text;
  }

  std::optional<std::string> pull() {
    if (phase == Phase::not_started) start();
    std::string chunk;
    for (;;) {
      // Buffered lines are drained before anything more is read.
      while (auto line = lines.next_line()) {
        if (auto piece = take(*line)) return piece;
      }
      if (body_ended) break;
      // An unfinished line over the limit ends the stream before more bytes are added to it.
      if (lines.unfinished() > MAX_STREAM_LINE_BYTES)
        throw AIProviderError(messages::RESPONSE_TOO_LARGE);
      chunk.clear();
      if (response->read(chunk)) {
        lines.feed(chunk);
      } else {
        body_ended = true;
        // A last line without a line feed is still parsed.
        if (auto rest = lines.take_rest()) {
          if (auto piece = take(*rest)) return piece;
        }
        break;
      }
    }
    // A stop that arrives after the last piece still reports cancellation, not a normal end.
    if (stopped()) throw AIStreamCancelled();
    // end() comes before the NO_TEXT error; when next() catches that error and calls end() again,
    // nothing happens, because callback_owed is already cleared and response is null.
    end();
    if (!delivered) throw AIProviderError(messages::NO_TEXT);
    return std::nullopt;
  }

  [[noreturn]] void fail_with(const platform::HttpError& error) {
    using Kind = platform::HttpError::Kind;
    // A connection failure is reported as such even when a stop was requested.
    if (error.kind() == Kind::connect) {
      throw AIProviderError(client._connect_failure(error.what()));
    }
    // A stop that broke the transfer shows as cancellation rather than as an interruption.
    if (stopped()) throw AIStreamCancelled();
    if (error.kind() == Kind::timeout) throw AIProviderError(messages::MODEL_TIMEOUT);
    throw AIProviderError("模型流式响应中断：" + client._without_secrets(error.what(), 200));
  }
};

ChatStream::ChatStream(AIProviderClient client, json::value messages, std::string system_prompt,
                       StopFlag cancel_event, ResponseCallback response_callback)
    : state_(std::make_unique<State>(std::move(client), std::move(messages),
                                     std::move(system_prompt), std::move(cancel_event),
                                     std::move(response_callback))) {}

// Destroying the stream early closes the response and hands the callback its null.
ChatStream::~ChatStream() {
  if (state_) state_->end();
}

ChatStream::ChatStream(ChatStream&&) noexcept = default;

// Assigning over a live stream ends that stream first.
ChatStream& ChatStream::operator=(ChatStream&& other) noexcept {
  if (this != &other) {
    if (state_) state_->end();
    state_ = std::move(other.state_);
  }
  return *this;
}

std::optional<std::string> ChatStream::next() {
  // A moved-from or ended stream gives nothing.
  if (!state_ || state_->phase == State::Phase::ended) return std::nullopt;
  try {
    return state_->pull();
  } catch (const platform::HttpError& error) {
    // Ended before translating, so the response is closed and the callback told before the
    // exception leaves.
    state_->end();
    state_->fail_with(error);
  } catch (...) {
    state_->end();
    throw;
  }
}

}  // namespace quillmoor::ai
