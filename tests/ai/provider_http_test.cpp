/*
 * Drives AIProviderClient's one-shot chat against a FakeProvider and checks both the request it
 * sends and how it turns answers into text or failure messages. The OneShot fixture owns an HTTPS
 * fake and builds openai clients on its /v1 base. Tests install handlers for /v1/chat/completions,
 * call chat, and compare the text that failure_of returns. The cases cover the three request
 * families, the status table, error-detail extraction with key masking, refused redirects, the
 * body size limit, unusable answers, connection and certificate failures, and a server that never
 * answers.
 */
#include <gmock/gmock.h>

#include "ai/ai_fixture.h"

namespace quillmoor::testing {
namespace {

using ai::AIProviderClient;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class OneShot : public AiTest {
 protected:
  FakeProvider server;

  // A chat-completions client on the fake, with short waits where a test needs them.
  AIProviderClient client(ai::ClientTimeouts timeouts = {}) {
    return AIProviderClient(config("openai", server.base_url() + "/v1"), timeouts);
  }
  // Returns the failure text of one chat call, or "no failure" when chat returns normally, as the
  // 201 row of the status table expects.
  std::string failure(const AIProviderClient& c) {
    return failure_of([&] { c.chat(ask("你好"), "系统"); });
  }
  // The handler captures status and body by value because it runs on the server thread after
  // answer() returns. Calling answer again replaces the handler.
  void answer(int status, const std::string& body) {
    server.post("/v1/chat/completions", [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
};

TEST_F(OneShot, EachFamilyAnswersWithItsText) {
  // Content sent as parts: the expected "你好" shows the text parts joined, the part without text
  // skipped and the result trimmed.
  server.post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        R"({"choices":[{"message":{"content":[{"text":" 你"},{"x":1},{"text":"好 "}]}}]})",
        "application/json");
  });
  // The thinking block is left out and the two text blocks are joined, which gives "AB".
  server.post("/v1/messages", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"content":[{"type":"thinking","text":"no"},{"type":"text","text":"A"},)"
                    R"({"type":"text","text":"B"}]})",
                    "application/json");
  });
  FakeProvider ollama(FakeProvider::Scheme::http);
  ollama.post("/api/chat", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"message":{"role":"assistant","content":"本地"},"done":true})",
                    "application/json");
  });

  EXPECT_EQ(client().chat(ask("问"), "系统"), "你好");
  EXPECT_EQ(AIProviderClient(config("anthropic", server.base_url())).chat(ask("问"), "s"), "AB");
  json::object local = config("ollama", ollama.base_url());
  local["api_key_ciphertext"] = "";
  EXPECT_EQ(AIProviderClient(local).chat(ask("问"), "s"), "本地");

  // Only the openai and anthropic calls reach server. The Ollama call goes to its own fake.
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].headers.find("Authorization")->second, std::string("Bearer ") + TEST_KEY);
  EXPECT_EQ(sent[0].headers.find("Content-Type")->second, "application/json");
  EXPECT_THAT(sent[0].body, HasSubstr("\"content\": \"问\""));
  EXPECT_EQ(sent[1].headers.find("x-api-key")->second, TEST_KEY);
  EXPECT_EQ(sent[1].headers.find("anthropic-version")->second, "2023-06-01");
  // The Ollama request carries no Authorization header at all, not even an empty one.
  EXPECT_EQ(ollama.requests().at(0).headers.count("Authorization"), 0u);
}

TEST_F(OneShot, EveryStatusOfTheTable) {
  const std::pair<int, const char*> table[] = {
      {400, "请求参数、图片或模型配置不正确"},
      {401, "API Key 无效或已过期"},
      {403, "当前 API Key 没有访问该模型的权限"},
      {404, "模型或 Base URL 不存在"},
      {408, "模型服务响应超时"},
      {413, "请求内容或图片过大"},
      {429, "请求过于频繁或账户额度不足"},
      {500, "模型服务内部错误"},
      {502, "模型服务网关异常"},
      {503, "模型服务暂时不可用"},
      {504, "模型服务响应超时"},
      {418, "API 请求失败（HTTP 418）"},
      {201, "no failure"},
  };
  // The handler reads status by reference on the server thread. Each chat call finishes before the
  // loop writes the next code, so the reads and writes never overlap.
  int status = 0;
  server.post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    // Error answers get an HTML body, so the message comes from the status alone. 418 is not in
    // the table and falls back to the generic text with the code, while 201 is below 300 and gets
    // a valid answer.
    res.set_content(status < 300 ? R"({"choices":[{"message":{"content":"ok"}}]})" : "<html>",
                    "text/html");
  });
  const AIProviderClient c = client();
  for (const auto& [code, message] : table) {
    status = code;
    EXPECT_EQ(failure(c), message) << code;
  }
}

TEST_F(OneShot, ErrorDetailRules) {
  const std::string long_text(400, 'e');
  // Detail is taken from error.message, or from a non-empty string error, or else from a top-level
  // message. Bodies that are null, non-string, non-object or not JSON give the bare message.
  // Details are cut to 300 characters.
  const std::pair<std::string, std::string> table[] = {
      {R"({"error":{"message":"Invalid key","type":"auth"}})", "API Key 无效或已过期：Invalid key"},
      {R"({"error":{"type":"auth"}})", "API Key 无效或已过期"},
      {R"({"error":{"message":null}})", "API Key 无效或已过期"},
      {R"({"type":"error","error":{"type":"x","message":"坏的"}})", "API Key 无效或已过期：坏的"},
      {R"({"error":"quota","message":"m"})", "API Key 无效或已过期：quota"},
      {R"({"error":"","message":"m"})", "API Key 无效或已过期：m"},
      {R"({"error":0,"message":false})", "API Key 无效或已过期"},
      {R"(["error"])", "API Key 无效或已过期"},
      {"not json", "API Key 无效或已过期"},
      {R"({"message":")" + long_text + R"("})",
       "API Key 无效或已过期：" + long_text.substr(0, 300)},
      // A server that echoes the key never gets it into the message.
      {R"({"error":{"message":"bad key )" + std::string(TEST_KEY) + R"("}})",
       "API Key 无效或已过期：bad key ***"},
  };
  for (const auto& [body, message] : table) {
    answer(401, body);
    EXPECT_EQ(failure(client()), message) << body;
  }
  // Only the first 4096 bytes of an error body are looked at.
  answer(400, R"({"message":")" + std::string(5000, 'x') + R"("})");
  EXPECT_EQ(failure(client()), "请求参数、图片或模型配置不正确");
}

TEST_F(OneShot, RedirectIsNeverFollowed) {
  // The lambda captures server by reference so that base_url() is read when the request arrives.
  server.post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", server.base_url() + "/elsewhere");
    res.set_content(R"({"message":"moved"})", "application/json");
  });
  server.post("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"choices":[{"message":{"content":"followed"}}]})", "application/json");
  });
  EXPECT_EQ(failure(client()), "API 请求失败（HTTP 302）：moved");
  // The target path was never requested, which shows the client did not even try the Location
  // address.
  EXPECT_EQ(server.count("/elsewhere"), 0);
}

TEST_F(OneShot, BodySizeLimit) {
  // Builds a valid answer of exactly size bytes: the prefix, then size minus the prefix length
  // minus 2 'p' characters, then the two closing characters. 2097152 bytes (2 MiB) is accepted and
  // one byte more is refused.
  const auto padded = [](std::size_t size) {
    std::string body = R"({"choices":[{"message":{"content":"ok"}}],"pad":")";
    body += std::string(size - body.size() - 2, 'p') + "\"}";
    return body;
  };
  answer(200, padded(2097152));
  EXPECT_EQ(client().chat(ask("q"), "s"), "ok");
  answer(200, padded(2097153));
  EXPECT_EQ(failure(client()), "模型响应过大");
}

TEST_F(OneShot, AnswersThatAreNotUsable) {
  const std::pair<std::string, std::string> table[] = {
      {"", "模型服务返回了无效 JSON"},
      {"{\"choices\":", "模型服务返回了无效 JSON"},
      {"{\"choices\":[{\"message\":{\"content\":\"\xff\"}}]}", "模型服务返回了无效 JSON"},
      {"[1]", "模型返回格式不正确"},
      {R"({"choices":[{"message":{"content":" \n "}}]})", "模型没有返回文本内容"},
      {R"({"choices":{"0":{}}})", "模型没有返回文本内容"},
      {R"({"choices":[{"delta":{"content":"x"}}]})", "模型没有返回文本内容"},
  };
  for (const auto& [body, message] : table) {
    answer(200, body);
    EXPECT_EQ(failure(client()), message) << body;
  }
}

TEST_F(OneShot, ConnectionFailures) {
  // The port comes from closed_port(), so the connection is refused before TLS starts.
  const std::string refused = failure(
      AIProviderClient(config("openai", "https://127.0.0.1:" + std::to_string(closed_port()))));
  EXPECT_THAT(refused, StartsWith("无法连接模型服务："));

  // Without the test CA the fake's certificate is not trusted.
  answer(200, R"({"choices":[{"message":{"content":"ok"}}]})");
  // The bundle path does not exist, so the fake's certificate chains to no trusted root and the
  // handshake fails.
  setenv("SSL_CERT_FILE", (root() / "no-such-bundle.pem").c_str(), 1);
  EXPECT_THAT(failure(client()), StartsWith("无法连接模型服务："));
  // SSL_CERT_FILE is process-wide, so the test CA is restored before the last call and for the
  // tests that run after this one.
  trust_test_ca();
  EXPECT_EQ(client().chat(ask("q"), "s"), "ok");

  // A key with a line break would inject headers; the message never quotes it.
  const AIProviderClient broken(config("openai", server.base_url(), "sk-line\r\nX-Evil: 1"));
  const std::string message = failure(broken);
  EXPECT_THAT(message, StartsWith("无法连接模型服务："));
  EXPECT_THAT(message, Not(HasSubstr("sk-line")));
}

TEST_F(OneShot, SilentServerTimesOut) {
  // The handler blocks until the fake's destructor sets stopping_. The 300 ms one_shot timeout
  // fires long before that.
  server.post("/v1/chat/completions",
              [&](const httplib::Request&, httplib::Response&) { server.hold(); });
  ai::ClientTimeouts quick;
  quick.one_shot = std::chrono::milliseconds(300);
  EXPECT_EQ(failure(client(quick)), "模型服务响应超时，请稍后重试");
}

}  // namespace
}  // namespace quillmoor::testing
