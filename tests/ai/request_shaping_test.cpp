/*
 * Checks how AIProviderClient shapes a request before anything is sent. The tests cover
 * construction-time checks on provider, address, key and model, and how base_url keeps or strips
 * trailing slashes. They also cover _sanitize_attachments, which keeps valid image data URLs, and
 * _safe_messages, which keeps a recent window of user and assistant text. Finally they check
 * _plan_request and _build_request, which turn a conversation into each provider family's path,
 * headers and JSON body. Most tests call these members directly on fixture configs and compare
 * compact JSON text, so key order in the expected strings is part of what is checked.
 */
#include <gmock/gmock.h>

#include "ai/ai_fixture.h"
#include "core/json.h"

namespace quillmoor::testing {
namespace {

using ai::AIProviderClient;

class ClientConstruction : public AiTest {};

// Each case names the first check that fails, or "no failure". Read together, the cases show the
// order: address, then key decryption, then model, then a missing key.
TEST_F(ClientConstruction, ChecksSettingsInOrder) {
  struct Case {
    json::object config;
    const char* failure;
  };
  const std::string damaged = "@@@@";
  const Case cases[] = {
      // The address is checked before the key, even when the key is damaged.
      {{{"provider", "compatible"}, {"base_url", ""}, {"api_key_ciphertext", damaged}},
       "请填写 Base URL"},
      {{{"provider", "openai"}, {"base_url", "https://user:pw@api.example.com/v1"}},
       "Base URL 不能包含账号或密码"},
      {{{"provider", "openai"}, {"base_url", "https://@api.example.com"}}, "no failure"},
      {{{"provider", "openai"}, {"base_url", "http://127.0.0.1:11434"}}, "远程 API 必须使用 HTTPS"},
      {{{"provider", "openai"}, {"base_url", "api.openai.com/v1"}}, "远程 API 必须使用 HTTPS"},
      {{{"provider", "ollama"}, {"base_url", "http://10.0.0.2:11434"}}, "远程 API 必须使用 HTTPS"},
      {{{"provider", "openai"}, {"base_url", "https://"}}, "Base URL 格式不正确"},
      {{{"provider", "openai"}, {"base_url", "https:///v1"}}, "Base URL 格式不正确"},
      {{{"provider", "openai"}, {"api_key_ciphertext", damaged}}, "API Key 加密数据已损坏"},
      // Ollama never sends a key, but a stored one must still open.
      {{{"provider", "ollama"}, {"api_key_ciphertext", damaged}}, "API Key 加密数据已损坏"},
      {{{"provider", "compatible"}, {"base_url", "https://llm.example.com/v1"}}, "请填写模型名称"},
      {{{"provider", "deepseek"}}, "请先在设置中填写 API Key"},
      {{{"provider", "ollama"}, {"base_url", "http://127.0.0.1:11434"}}, "no failure"},
      {{{"provider", "ollama"}, {"base_url", "HTTP://LOCALHOST:11434/"}}, "no failure"},
      {{{"provider", "ollama"}, {"base_url", "http://[::1]:11434"}}, "no failure"},
  };
  for (const Case& c : cases) {
    json::object config = c.config;
    // Only successful non-Ollama cases get a valid sealed key added. This way a missing key never
    // hides the check a failing case is about, and the Ollama cases run with no key.
    if (!config.contains("api_key_ciphertext") && c.failure == std::string("no failure") &&
        config.at("provider") != "ollama") {
      config["api_key_ciphertext"] = ai::protect_secret(TEST_KEY);
    }
    // The client is built inside failure_of, so a constructor throw becomes the compared message.
    EXPECT_EQ(failure_of([&] { AIProviderClient client(config); }), c.failure)
        << core::to_json_compact(config);
  }
}

TEST_F(ClientConstruction, KeepsFieldsAndStripsTrailingSlashes) {
  // When a query follows the slashes, base_url is kept exactly as given, including the host's
  // upper case. Without one, as in the next client, the trailing slashes are stripped and _join
  // appends the path after a single slash.
  const AIProviderClient client(config("openai", "https://Gateway.example.com:8443/v1///?x=1"));
  EXPECT_EQ(client.provider(), "openai");
  EXPECT_EQ(client.model(), "test-model");
  EXPECT_EQ(client.base_url(), "https://Gateway.example.com:8443/v1///?x=1");
  const AIProviderClient plain(config("openai", "https://gateway.example.com/v1///"));
  EXPECT_EQ(plain.base_url(), "https://gateway.example.com/v1");
  EXPECT_EQ(plain._join("/chat/completions"), "https://gateway.example.com/v1/chat/completions");
}

// A data URL of `type` with a short payload.
std::string image(const std::string& type, const std::string& payload = "iVBO Rw0K\nGgo=") {
  return "data:" + type + ";base64," + payload;
}

TEST(SanitizeAttachments, KeepsTheFirstThreeValidImages) {
  json::array given;
  given.emplace_back(json::object{{"name", "  图一.png  "}, {"data_url", image("image/png")}});
  given.emplace_back("not an object");
  // This entry and the non-object string are both dropped, and the kept entry shows the name
  // trimmed and mime_type taken from the URL.
  given.emplace_back(json::object{{"name", 0}, {"data_url", image("image/jpg")}});
  given.emplace_back(json::object{{"data_url", image("image/gif")}});  // fourth: never looked at
  const json::array out = AIProviderClient::_sanitize_attachments(given);
  EXPECT_EQ(core::to_json_compact(out),
            R"([{"name":"图一.png","mime_type":"image/png","base64":"iVBORw0KGgo=",)"
            R"("data_url":"data:image/png;base64,iVBO Rw0K\nGgo="}])");
}

TEST(SanitizeAttachments, RefusesWhatIsNotAPlainImageDataUrl) {
  for (const std::string& url : {
           // Each of these URLs is refused: an unlisted type, an upper-case type, no ";base64"
           // marker, an empty payload, a character outside the base64 alphabet, and a leading
           // space.
           image("image/bmp"), image("IMAGE/PNG"), std::string("data:image/png,iVBO"),
           image("image/png", ""), image("image/png", "iVBO#"), " " + image("image/png"),
           image("image/png", std::string(7100000 - 23, 'A') + "=="),  // one past the limit
       }) {
    json::array given{json::object{{"data_url", url}}};
    EXPECT_TRUE(AIProviderClient::_sanitize_attachments(given).empty()) << url.substr(0, 40);
  }
  // With a single "=" the URL is exactly 7100000 characters, the longest that is still kept. Its
  // 300-character name comes back cut to 255.
  const std::string longest = image("image/png", std::string(7100000 - 23, 'A') + "=");
  ASSERT_EQ(longest.size(), 7100000u);
  json::array given{json::object{{"name", std::string(300, 'n')}, {"data_url", longest}}};
  const json::array kept = AIProviderClient::_sanitize_attachments(given);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].at("name").get_string().size(), 255u);
  // Input that is not an array at all yields an empty result instead of a failure.
  EXPECT_TRUE(AIProviderClient::_sanitize_attachments(json::value("x")).empty());
}

TEST(SafeMessages, CutsTheWindowBeforeFiltering) {
  json::array messages;
  // With 25 usable messages, the window keeps the last 20, from q5 to q24.
  for (int i = 0; i < 25; ++i) {
    messages.emplace_back(json::object{{"role", "user"}, {"content", "q" + std::to_string(i)}});
  }
  json::array safe = AIProviderClient::_safe_messages(messages);
  ASSERT_EQ(safe.size(), 20u);
  EXPECT_EQ(safe.front().at("content"), "q5");

  // The last twenty are all unusable, so the usable older ones never count.
  for (int i = 0; i < 20; ++i) {
    // The window is taken first and filtering happens after. Here the last 20 entries alternate
    // between system messages and blank user text, so nothing survives, even though the 25 older
    // messages were usable.
    messages.emplace_back(i % 2 ? json::object{{"role", "system"}, {"content", "rules"}}
                                : json::object{{"role", "user"}, {"content", "  \n "}});
  }
  EXPECT_TRUE(AIProviderClient::_safe_messages(messages).empty());
}

TEST(SafeMessages, KeepsUserAndAssistantTextOnly) {
  const std::string png = image("image/png");
  // Role matching is case-sensitive, so "User" is dropped. The assistant text is trimmed and its
  // attachments come back as an empty array. Text is capped at 12000 characters, a number becomes
  // its string, and unknown fields are removed.
  json::array messages{
      json::object{{"role", "User"}, {"content", "wrong case"}},
      json::object{{"role", "assistant"},
                   {"content", "  答复  "},
                   {"attachments", json::array{json::object{{"data_url", png}}}}},
      json::object{{"role", "user"}, {"content", std::string(12005, 'x')}},
      json::object{{"role", "user"}, {"content", 5}, {"extra", true}},
  };
  const json::array safe = AIProviderClient::_safe_messages(messages);
  ASSERT_EQ(safe.size(), 3u);
  EXPECT_EQ(core::to_json_compact(safe[0]),
            R"({"role":"assistant","content":"答复","attachments":[]})");
  EXPECT_EQ(safe[1].at("content").get_string().size(), 12000u);
  EXPECT_EQ(core::to_json_compact(safe[2]), R"({"role":"user","content":"5","attachments":[]})");
}

class PlannedRequestTest : public AiTest {
 protected:
  static json::array conversation() {
    // The system entry is always dropped, because the system prompt comes from _plan_request's own
    // argument.
    return {json::object{{"role", "system"}, {"content", "dropped"}},
            json::object{{"role", "user"},
                         {"content", "看图"},
                         {"attachments", json::array{json::object{
                                             {"name", "a"}, {"data_url", image("image/png")}}}}},
            json::object{{"role", "assistant"}, {"content", "好"}}};
  }
  static std::string body(const std::string& provider, const std::string& effort = "default",
                          bool stream = false) {
    // Every body is built with temperature 0.7 and the given effort. Streaming is off unless
    // stream is passed.
    json::object settings = config(provider, "https://api.example.com/v1");
    settings["reasoning_effort"] = effort;
    settings["temperature"] = 0.7;
    const AIProviderClient client(settings);
    return core::to_json_compact(client._plan_request(conversation(), "系统", stream).body);
  }
};

TEST_F(PlannedRequestTest, ChatCompletionsFamily) {
  // For the chat-completions family, the system prompt becomes the first message and the image
  // goes in as image_url with the data URL unchanged. reasoning_effort is sent only when the
  // effort is not "default".
  EXPECT_EQ(
      body("openai", "high"),
      R"({"model":"test-model","temperature":0.7,"messages":[{"role":"system","content":"系统"},)"
      R"({"role":"user","content":[{"type":"text","text":"看图"},{"type":"image_url","image_url":)"
      R"({"url":"data:image/png;base64,iVBO Rw0K\nGgo="}}]},{"role":"assistant","content":"好"}],)"
      R"("stream":false,"reasoning_effort":"high"})");
  EXPECT_THAT(body("openai", "default"), ::testing::Not(::testing::HasSubstr("reasoning_effort")));
  for (const char* provider : {"deepseek", "compatible"}) {
    EXPECT_THAT(body(provider, "high", true), ::testing::EndsWith(R"("stream":true})"));
  }

  const AIProviderClient client(config("deepseek", "https://api.deepseek.com"));
  const auto planned = client._plan_request(conversation(), "p", false);
  EXPECT_EQ(planned.path, "/chat/completions");
  // The planned headers hold only the key. _build_request adds Content-Type in front and joins the
  // base address with the path.
  ASSERT_EQ(planned.headers.size(), 1u);
  EXPECT_EQ(planned.headers[0].first, "Authorization");
  EXPECT_EQ(planned.headers[0].second, std::string("Bearer ") + TEST_KEY);
  const auto request = client._build_request(planned, std::chrono::seconds(60));
  EXPECT_EQ(request.url, "https://api.deepseek.com/chat/completions");
  EXPECT_EQ(request.headers.front().first, "Content-Type");
  EXPECT_EQ(request.headers.front().second, "application/json");
  EXPECT_THAT(request.body, ::testing::HasSubstr("\"content\": \"p\""));  // not escaped
}

TEST_F(PlannedRequestTest, MessagesFamily) {
  // For the messages family, max_tokens is 1800, the system prompt sits at the top level, and the
  // image is a base64 source with whitespace removed. The path is /v1/messages even though the
  // base URL has no /v1.
  EXPECT_EQ(
      body("anthropic", "high", true),
      R"({"model":"test-model","max_tokens":1800,"temperature":0.7,"system":"系统",)"
      R"("messages":[{"role":"user","content":[{"type":"text","text":"看图"},{"type":"image",)"
      R"("source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}}]},)"
      R"({"role":"assistant","content":"好"}],"stream":true})");
  const AIProviderClient client(config("anthropic", "https://api.anthropic.com"));
  const auto planned = client._plan_request(conversation(), "p", false);
  EXPECT_EQ(planned.path, "/v1/messages");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(planned.headers,
            (Headers{{"x-api-key", TEST_KEY}, {"anthropic-version", "2023-06-01"}}));
}

TEST_F(PlannedRequestTest, LocalChatFamilySendsNoKey) {
  json::object settings = config("ollama", "http://127.0.0.1:11434");
  settings["api_key_ciphertext"] = "";
  const AIProviderClient client(settings);
  const auto planned = client._plan_request(conversation(), "系统", false);
  // For the local family there is no key header at all. Images are sent as bare base64 in images,
  // and temperature sits under options rather than at the top level.
  EXPECT_EQ(planned.path, "/api/chat");
  EXPECT_TRUE(planned.headers.empty());
  EXPECT_EQ(
      core::to_json_compact(planned.body),
      R"({"model":"test-model","stream":false,"messages":[{"role":"system","content":"系统"},)"
      R"({"role":"user","content":"看图","images":["iVBORw0KGgo="]},)"
      R"({"role":"assistant","content":"好"}],"options":{"temperature":0.3}})");
}

TEST_F(PlannedRequestTest, NothingToAskFails) {
  const AIProviderClient client(config("openai", "https://api.example.com/v1"));
  json::array only_system{json::object{{"role", "system"}, {"content", "x"}}};
  // When only a system message is left after filtering, there is nothing to ask, and planning
  // fails before any request is built.
  EXPECT_EQ(failure_of([&] { client._plan_request(only_system, "p", false); }), "请输入问题");
}

}  // namespace
}  // namespace quillmoor::testing
