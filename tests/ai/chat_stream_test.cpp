/*
 * Tests the client's streaming chat path. parse_stream_line pulls reply text from one line for
 * each provider family, and LineSplitter rebuilds lines from arbitrary chunks. ChatStream, made by
 * chat_stream, sends nothing until the first next(), then yields text pieces until the body ends;
 * it fails with a message on errors, stop, time-out or an oversized reply. The Streaming fixture
 * owns a fake provider server, a shared stop flag, a CallbackLog and gates that hold back a
 * handler's later chunks until the test releases them. CallbackLog checks that the response
 * callback sees exactly one null, as its last call, on every way out.
 */
#include <gmock/gmock.h>
#include <deque>

#include <future>

#include "ai/ai_fixture.h"
#include "ai/chat_stream.h"

namespace quillmoor::testing {
namespace {

using ai::AIProviderClient;
using ai::ChatStream;
using ai::LineSplitter;
using ai::parse_stream_line;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Only content deltas count: roles, reasoning and thinking deltas, usage, whole messages, error
// events, the done marker, comments, other fields and blank lines all give empty text. A content
// array joins its text parts and skips entries without text. A trailing carriage return is
// tolerated, the space after "data:" is optional, and a cut multi-byte character becomes U+FFFD.
// Newline-delimited JSON lines parse with or without a "data: " prefix.
TEST(ParseStreamLine, EachFamilysLines) {
  struct Case {
    const char* provider;
    std::string line;
    std::string text;
  };
  const Case cases[] = {
      {"openai", R"(data: {"choices":[{"delta":{"role":"assistant","content":""}}]})", ""},
      {"openai", "data: {\"choices\":[{\"delta\":{\"content\":\"你\"}}]}\r", "你"},
      {"openai",
       R"(data:{"choices":[{"delta":{"content":[{"text":"a"},"x",{"text":null},{"text":"b"}]}}]})",
       "ab"},
      {"deepseek", R"(data: {"choices":[{"delta":{"reasoning_content":"想","content":null}}]})",
       ""},
      {"compatible", R"(data: {"choices":[],"usage":{"total_tokens":3}})", ""},
      {"openai", R"(data: {"choices":[{"message":{"content":"whole"}}]})", ""},
      {"openai", R"(data: {"error":{"message":"overloaded"}})", ""},
      {"openai", R"(data: {"choices":"x"})", ""},
      {"openai", "data: [DONE]", ""},
      {"openai", ": keep-alive", ""},
      {"openai", "id: 7", ""},
      {"openai", "   ", ""},
      {"openai", "data: {\"choices\":[{\"delta\":{\"content\":\"\xe4\xbd\"}}]}", "\xef\xbf\xbd"},
      {"anthropic", "event: content_block_delta", ""},
      {"anthropic",
       R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"嗨"}})",
       "嗨"},
      {"anthropic",
       R"(data: {"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"t"}})",
       ""},
      {"anthropic", R"(data: {"type":"message_start","message":{"content":[]}})", ""},
      {"anthropic", R"(data: {"type":"ping"})", ""},
      {"anthropic", R"(data: {"type":"error","error":{"type":"overloaded_error","message":"m"}})",
       ""},
      {"ollama", R"({"message":{"role":"assistant","content":"本"},"done":false})", "本"},
      {"ollama", R"({"message":{"content":""},"done":true})", ""},
      {"ollama", R"({"error":"model not found"})", ""},
      {"ollama", R"(data: {"message":{"content":"x"}})", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_stream_line(c.provider, c.line), c.text) << c.provider << " " << c.line;
  }
}

TEST(LineSplitter, LinesSurviveAnyChunking) {
  const std::string body = "data: a\r\n\r\ndata: \xe4\xbd\xa0\r\nlast";
  // Every chunk size from one byte to the whole body must give the same lines.
  for (std::size_t size = 1; size <= body.size(); ++size) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < body.size(); at += size) {
      splitter.feed(std::string_view(body).substr(at, size));
      while (auto line = splitter.next_line()) lines.emplace_back(*line);
    }
    if (auto rest = splitter.take_rest()) lines.push_back(*rest);
    // Lines split on LF only, so each keeps its CR and the blank CRLF line comes out as "\r"; the
    // unterminated tail comes only from take_rest.
    EXPECT_THAT(lines, ElementsAre("data: a\r", "\r", "data: \xe4\xbd\xa0\r", "last")) << size;
  }
}

// Wraps a JSON value, given already quoted or as null, as one chat-completions delta event ending
// in a blank line.
std::string sse(const std::string& content_json) {
  return R"(data: {"choices":[{"delta":{"content":)" + content_json + "}}]}\n\n";
}

// Records every callback call: a response, or null.
struct CallbackLog {
  std::mutex mutex;
  std::vector<bool> calls;  // true: a response, false: null
  // Fulfilled with the first non-null response, so a test can wait for the connection and close it
  // from another thread.
  std::promise<std::shared_ptr<platform::HttpResponse>> opened;
  // Guards set_value, which a promise allows only once.
  bool promised = false;

  ai::ResponseCallback callback() {
    return [this](const std::shared_ptr<platform::HttpResponse>& response) {
      std::lock_guard guard(mutex);
      calls.push_back(response != nullptr);
      if (response && !promised) {
        promised = true;
        opened.set_value(response);
      }
    };
  }
  // Null exactly once, and last.
  bool ended_once() {
    std::lock_guard guard(mutex);
    // Exactly one null, and it is the final call.
    return std::count(calls.begin(), calls.end(), false) == 1 && !calls.empty() && !calls.back();
  }
};

class Streaming : public AiTest {
 protected:
  // Opened before the server stops, and destroyed after it: a handler that reaches
  // a gate late neither waits on a destroyed gate nor holds up the server's shutdown.
  ~Streaming() override {
    // Releases every handler still held back so it can finish and let the server shut down.
    for (auto& gate : gates_) gate.set();
  }
  // A deque keeps earlier gates at the same address when more are added, so the references handed
  // out stay valid.
  Event& gate() { return gates_.emplace_back(); }

  std::deque<Event> gates_;
  FakeProvider server;
  // Shared with each stream; once it is set, the next pull fails with the stop message.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  CallbackLog log;

  AIProviderClient client(const std::string& provider = "openai", ai::ClientTimeouts t = {}) {
    // The base URL ends in /v1, and each family appends its own path to it.
    return AIProviderClient(config(provider, server.base_url() + "/v1"), t);
  }
  void stream_chunks(const std::string& path, std::vector<std::string> chunks,
                     std::vector<Event*> gates = {}) {
    // The handler copies the chunks and gate pointers; in these tests a non-null gate at a
    // position holds back the chunk at that position until it is set.
    server.post(path, [chunks, gates](const httplib::Request&, httplib::Response& res) {
      send_chunks(res, chunks, gates);
    });
  }
  // Pulls everything; the pieces, then "end" or the failure message.
  static std::vector<std::string> drain(ChatStream stream) {
    std::vector<std::string> out;
    try {
      while (auto piece = stream.next()) out.push_back(*piece);
      out.emplace_back("end");
    } catch (const std::exception& error) {
      out.emplace_back(error.what());
    }
    return out;
  }
  std::vector<std::string> run(const AIProviderClient& c) {
    // Uses the fixture's stop flag and log, so tests can check the callback afterwards.
    return drain(c.chat_stream(ask("你好"), "系统", stop, log.callback()));
  }
};

TEST_F(Streaming, ChatCompletionsPiecesInOrder) {
  stream_chunks("/v1/chat/completions",
                {R"(data: {"choices":[{"delta":{"role":"assistant","content":""}}]})"
                 "\n\n",
                 ": keep-alive\n\n", sse("\"你\""), sse("\"好\""), sse("null"),
                 R"(data: {"choices":[],"usage":{"total_tokens":9}})"
                 "\n\ndata: [DONE]\n\n",
                 sse("\"after done\"")});
  // Empty and null contents, keep-alive comments and usage events give no piece. Text after the
  // done marker is still delivered, so the stream ends only when the body ends.
  EXPECT_THAT(run(client()), ElementsAre("你", "好", "after done", "end"));
  EXPECT_TRUE(log.ended_once());
  // The request asks for streaming.
  EXPECT_THAT(server.requests().at(0).body, ::testing::HasSubstr("\"stream\": true"));
}

TEST_F(Streaming, MessagesAndLocalChatFamilies) {
  // The messages family appends /v1/messages to a base URL that already ends in /v1. Event lines,
  // a CRLF event and a tool-input delta give no piece.
  stream_chunks("/v1/v1/messages",
                {"event: message_start\ndata: {\"type\":\"message_start\",\"message\":{}}\n\n",
                 "event: ping\ndata: {\"type\":\"ping\"}\n\n",
                 "event: content_block_delta\r\ndata: {\"type\":\"content_block_delta\","
                 "\"delta\":{\"type\":\"text_delta\",\"text\":\"A\"}}\r\n\r\n",
                 "event: content_block_delta\ndata: {\"type\":\"content_block_delta\","
                 "\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\"}}\n\n",
                 "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n"});
  EXPECT_THAT(run(client("anthropic")), ElementsAre("A", "end"));

  // A plain-HTTP server for the family that streams newline-delimited JSON.
  FakeProvider ollama(FakeProvider::Scheme::http);
  ollama.post("/api/chat", [](const httplib::Request&, httplib::Response& res) {
    send_chunks(res,
                {R"({"message":{"content":"一"},"done":false})"
                 "\n",
                 R"({"message":{"content":"二"},"done":false})"
                 "\n",
                 R"({"message":{"content":""},"done":true})"},
                {}, "application/x-ndjson");
  });
  json::object local = config("ollama", ollama.base_url());
  // No stored key, and the stream is made without a stop flag or callback; the final line still
  // counts without a newline.
  local["api_key_ciphertext"] = "";
  EXPECT_THAT(drain(AIProviderClient(local).chat_stream(ask("q"), "s")),
              ElementsAre("一", "二", "end"));
}

TEST_F(Streaming, LinesSplitAcrossChunksAreJoined) {
  // The second half is sent only after the first piece was taken, so the client
  // certainly reads the carriage return and the split character apart.
  Event& first_taken = gate();
  // The first chunk ends two bytes into a three-byte character. The second sends its last byte and
  // a bare CR, and the third completes the CRLF, then adds a blank line and the next event.
  stream_chunks("/v1/chat/completions",
                {sse("\"A\"") + "data: {\"choices\":[{\"delta\":{\"content\":\"\xe4\xbd",
                 "\xa0\"}}]}\r", "\n\r\n" + sse("\"B\"")},
                {nullptr, &first_taken, nullptr});
  ChatStream stream = client().chat_stream(ask("q"), "s", stop, log.callback());
  EXPECT_EQ(stream.next(), "A");
  first_taken.set();
  // The character is whole once both halves are joined.
  EXPECT_EQ(stream.next(), "你");
  EXPECT_EQ(stream.next(), "B");
  // After the end, further pulls return nullopt.
  EXPECT_EQ(stream.next(), std::nullopt);
  EXPECT_TRUE(log.ended_once());
}

TEST_F(Streaming, NoTextAtAll) {
  // A one-shot answer to a streamed request, and an error event after a 200.
  for (const std::string& body :
       {std::string(R"({"choices":[{"message":{"content":"whole"}}]})"),
        std::string("data: {\"error\":{\"message\":\"overloaded\"}}\n\n")}) {
    stream_chunks("/v1/chat/completions", {body});
    // A stream that delivers no text at all fails with the no-text message instead of ending
    // quietly.
    EXPECT_THAT(run(client()), ElementsAre("模型没有返回文本内容"));
  }
  // White space counts as text.
  stream_chunks("/v1/chat/completions", {sse("\" \""), sse("\"\\n\"")});
  EXPECT_THAT(run(client()), ElementsAre(" ", "\n", "end"));
}

TEST_F(Streaming, TextLimit) {
  const std::string half(100000, 'x');
  // Two 100000-character pieces, 200000 in all, still pass.
  stream_chunks("/v1/chat/completions", {sse('"' + half + '"'), sse('"' + half + '"')});
  EXPECT_THAT(run(client()), ElementsAre(half, half, "end"));
  stream_chunks("/v1/chat/completions",
                {sse('"' + half + '"'), sse('"' + half + '"'), sse("\"y\"")});
  // One character more fails with the too-large message, and that third piece is not delivered.
  EXPECT_THAT(run(client()), ElementsAre(half, half, "模型响应过大"));
}

// However the provider cuts its answer, the stream ends: done, failed, or too large,
// and the line it holds stays bounded.
TEST_F(Streaming, EveryStreamEndsWhateverTheProviderSends) {
  FakeProvider ollama(FakeProvider::Scheme::http);
  std::string body;  // set before each request; the handler only reads it
  std::size_t cut = 0;
  ollama.post("/api/chat", [&](const httplib::Request&, httplib::Response& res) {
    std::vector<std::string> chunks;
    // Cuts the body into pieces of cut bytes; the last may be shorter.
    for (std::size_t at = 0; at < body.size(); at += cut) chunks.push_back(body.substr(at, cut));
    send_chunks(res, chunks, {}, "application/x-ndjson");
  });
  json::object local = config("ollama", ollama.base_url());
  local["api_key_ciphertext"] = "";
  // A stream that stalls waits this long for data that already came, far past the
  // test's own time limit, so a stall fails the test instead of passing slowly.
  ai::ClientTimeouts patient;
  patient.stream = std::chrono::minutes(10);
  // Returns the piece count and the first eight characters of text, or the count and the failure
  // message.
  auto outcome = [&](std::string sent, std::size_t cut_at) {
    body = std::move(sent);
    cut = cut_at;
    std::size_t pieces = 0;
    std::string text;
    try {
      ChatStream stream = AIProviderClient(local, patient).chat_stream(ask("q"), "s");
      while (auto piece = stream.next()) {
        ++pieces;
        // Only the start is kept, so 40000 pieces do not build a large string.
        if (text.size() < 64) text += *piece;
      }
      return std::to_string(pieces) + " pieces, " + text.substr(0, 8);
    } catch (const std::exception& error) {
      return std::to_string(pieces) + " pieces, " + error.what();
    }
  };
  const std::string line = R"({"message":{"content":"a"},"done":false})"
                           "\n";
  std::string many;
  // 40000 complete lines, each a one-character piece.
  for (int i = 0; i < 40000; ++i) many += line;
  // Whether a stall shows depends on how much the socket holds at one moment, so the
  // large cases run a few times.
  for (int round = 0; round < 4; ++round) {
    // Many tiny lines in one chunk.
    EXPECT_EQ(outcome(many, many.size()), "40000 pieces, aaaaaaaa");
    // One line that never ends, and one that ends only after more than a stream holds.
    EXPECT_EQ(outcome(std::string(8 << 20, 'x'), 1 << 20), "0 pieces, 模型响应过大");
    // A single valid line whose content is 8 MiB, sent in 64 KiB chunks, fails as too large before
    // its newline arrives.
    EXPECT_EQ(outcome(R"({"message":{"content":")" + std::string(8 << 20, 'x') + "\"}}\n", 1 << 16),
              "0 pieces, 模型响应过大");
  }
  // Tiny lines in chunks of a few bytes.
  EXPECT_EQ(outcome(many.substr(0, 3000 * line.size()), 7), "3000 pieces, aaaaaaaa");
  // Lines cut at every byte.
  const std::string few = R"({"message":{"content":"你好"}})"
                          "\n"
                          R"({"message":{"content":"!"}})";
  // Byte-at-a-time chunks still join "你好", and the last line still gives "!" without a newline.
  EXPECT_EQ(outcome(few, 1), "2 pieces, 你好!");
}

// Making and dropping a stream without pulling sends no request and calls nothing.
TEST_F(Streaming, NothingHappensBeforeThePull) {
  stream_chunks("/v1/chat/completions", {sse("\"x\"")});
  { ChatStream unused = client().chat_stream(ask("q"), "s", stop, log.callback()); }
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_TRUE(log.calls.empty());

  json::array nothing{json::object{{"role", "system"}, {"content", "x"}}};
  // Only a system message is given, so there is no question; the first pull fails before any
  // request and before any callback.
  ChatStream empty = client().chat_stream(nothing, "s", stop, log.callback());
  EXPECT_EQ(failure_of([&] { empty.next(); }), "请输入问题");
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(Streaming, CallbackHearsTheEndOnceOnEveryWayOut) {
  const std::string once = sse("\"x\"");
  // The handler picks its behaviour from the question text found in the request body.
  server.post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string& body = req.body;
    if (body.find("429") != std::string::npos) {
      res.status = 429;
      res.set_content(R"({"error":{"message":"slow down"}})", "application/json");
    } else if (body.find("cut") != std::string::npos) {
      // Broken chunked framing: the connection drops after the first piece.
      res.set_chunked_content_provider(
          "text/event-stream", [once, sent = false](std::size_t, httplib::DataSink& sink) mutable {
            // The second call returns false, cutting the content short after one piece.
            if (sent) return false;
            sent = true;
            return sink.write(once.data(), once.size());
          });
    } else {
      send_chunks(res, {once, once});
    }
  });
  struct Case {
    std::string question;
    std::string outcome;
    bool abandon = false;
  };
  // Each row ends a different way: finished, an HTTP error whose message is carried into the
  // failure, a broken connection, and a stream dropped after one piece.
  const Case cases[] = {
      {"normal", "end"},
      {"429", "请求过于频繁或账户额度不足：slow down"},
      {"cut", "模型流式响应中断："},
      {"normal", "abandoned", true},
  };
  for (const Case& c : cases) {
    CallbackLog each;
    ChatStream stream = client().chat_stream(ask(c.question), "s", stop, each.callback());
    std::string outcome;
    if (c.abandon) {
      ASSERT_EQ(stream.next(), "x");
      // Assigning over the stream destroys the first one mid-reply; its callback must still get
      // the closing null.
      stream = ChatStream(client(), ask("q"), "s", nullptr, nullptr);
      outcome = "abandoned";
    } else {
      outcome = drain(std::move(stream)).back();
    }
    EXPECT_THAT(outcome, StartsWith(c.outcome)) << c.question;
    EXPECT_TRUE(each.ended_once()) << c.question;
  }

  CallbackLog refused;
  // Nothing listens on closed_port, so connecting fails, and the callback still ends once.
  const AIProviderClient nowhere(
      config("openai", "https://127.0.0.1:" + std::to_string(closed_port())));
  EXPECT_THAT(drain(nowhere.chat_stream(ask("q"), "s", stop, refused.callback())).back(),
              StartsWith("无法连接模型服务："));
  EXPECT_TRUE(refused.ended_once());
}

TEST_F(Streaming, StopWhileTheServerSendsSteadily) {
  stream_chunks("/v1/chat/completions", {sse("\"a\"") + sse("\"b\"") + sse("\"c\"")});
  ChatStream stream = client().chat_stream(ask("q"), "s", stop, log.callback());
  EXPECT_EQ(stream.next(), "a");
  // The server has already sent all three pieces, so only the stop flag can end the stream here.
  stop->store(true);
  // The stop surfaces as a failure on the next pull, and pulls after it return nullopt.
  EXPECT_EQ(failure_of([&] { stream.next(); }), "请求已停止");
  EXPECT_TRUE(log.ended_once());
  EXPECT_EQ(stream.next(), std::nullopt);
}

TEST_F(Streaming, StopEndsASilentStreamAtOnce) {
  // Headers and one piece, then silence far longer than any test runs: only the
  // close from this thread can end the reader's wait, and the result must be the stop,
  // not a time-out after 90 seconds.
  Event& forever = gate();
  stream_chunks("/v1/chat/completions", {sse("\"a\""), "unreachable"}, {nullptr, &forever});
  // Taken before the stream starts, so the response handle can be reached from the test thread.
  auto response = log.opened.get_future();
  ChatStream stream = client().chat_stream(ask("q"), "s", stop, log.callback());
  ASSERT_EQ(stream.next(), "a");
  // The rest is drained on another thread, which blocks on the silent connection.
  auto rest = std::async(std::launch::async, [&] { return drain(std::move(stream)); });
  stop->store(true);
  // Closing the response from this thread ends the blocked read; because stop is set, the result
  // is the stop message.
  response.get()->close();
  EXPECT_THAT(rest.get(), ElementsAre("请求已停止"));
  EXPECT_TRUE(log.ended_once());
  // Released only now, so the handler's next chunk is never read by the stream.
  forever.set();
}

TEST_F(Streaming, StopBeforeTheServerAnswers) {
  Event& release = gate();
  server.post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    // Holds the reply back, so the stream is still waiting for an answer when the test stops it.
    release.wait();
    send_chunks(res, {sse("\"late\"")});
  });
  auto pulled = std::async(std::launch::async, [&] { return run(client()); });
  // The callback already has the response handle while the server has not answered, which is what
  // lets the test close it.
  auto response = log.opened.get_future().get();
  stop->store(true);
  response->close();
  EXPECT_THAT(pulled.get(), ElementsAre("请求已停止"));
  EXPECT_TRUE(log.ended_once());
  // Lets the blocked handler finish.
  release.set();
}

TEST_F(Streaming, SilenceRunsIntoTheWaitLimit) {
  Event& forever = gate();
  stream_chunks("/v1/chat/completions", {sse("\"a\""), "unreachable"}, {nullptr, &forever});
  ai::ClientTimeouts quick;
  // With a 300 ms wait limit, the silence after "a" fails with the time-out message.
  quick.stream = std::chrono::milliseconds(300);
  EXPECT_THAT(run(client("openai", quick)), ElementsAre("a", "模型服务响应超时，请稍后重试"));
  EXPECT_TRUE(log.ended_once());
  forever.set();
}

}  // namespace
}  // namespace quillmoor::testing
