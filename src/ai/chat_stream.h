// Streamed answers: the provider's lines read as they arrive and handed out piece by
// piece, stoppable from another thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/provider_client.h"

namespace quillmoor::ai {

// The text one line of a provider's stream carries (often none). The line may hold
// invalid UTF-8; it is replaced, never refused.
std::string parse_stream_line(std::string_view provider, std::string_view line);

// Splits received bytes into lines at line feeds, however the bytes were chunked.
class LineSplitter {
 public:
  void feed(std::string_view bytes) { pending_.append(bytes); }
  // The next whole line without its line feed; valid until the next call.
  std::optional<std::string_view> next_line();
  // What is left after the end of the body: a last line without a line feed.
  std::optional<std::string> take_rest();
  // The bytes of the line still waiting for its line feed.
  std::size_t unfinished() const { return pending_.size() - start_; }

 private:
  std::string pending_;
  std::size_t start_ = 0;  // where the next line begins
  std::size_t scan_ = 0;   // how far the unfinished line has been searched
};

// The lazy sequence chat_stream returns. Pull with next() until it gives nothing;
// failures arrive from a pull. Destroying it early closes the response.
class ChatStream {
 public:
  ChatStream(AIProviderClient client, json::value messages, std::string system_prompt,
             StopFlag cancel_event, ResponseCallback response_callback);
  ~ChatStream();
  ChatStream(ChatStream&&) noexcept;
  ChatStream& operator=(ChatStream&&) noexcept;

  // The next non-empty piece, or nothing once the answer has ended.
  std::optional<std::string> next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quillmoor::ai
