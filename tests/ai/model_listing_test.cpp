// What the chosen provider offers, and the chat's check before its first question.
#include "ai/model_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/ai_fixture.h"

namespace quillmoor::ai {
namespace {

using quillmoor::testing::AiTest;
using quillmoor::testing::failure_of;
using quillmoor::testing::FakeProvider;
using quillmoor::testing::TEST_KEY;
using ::testing::ElementsAre;

// This is the wait passed to every ollama_models and assistant_setup call in this file.
constexpr std::chrono::milliseconds kWait{3000};

// The handler captures only the pointer, so body must outlive the server. The string literals
// passed here have static storage.
void serve_tags(FakeProvider& ollama, const char* body) {
  ollama.get("/api/tags", [body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/json");
  });
}

class ModelListing : public AiTest {};

// One HTTPS fake serves both listing paths. The compatible result shows the ids sorted, the
// duplicate gpt-b kept once and the entry without an id skipped.
TEST_F(ModelListing, EachProviderListsItsModelsByItsOwnRequest) {
  FakeProvider server;
  server.get("/models", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[{"id":"gpt-b"},{"id":"gpt-a"},{"id":"gpt-b"},{"x":1}]})",
                    "application/json");
  });
  server.get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[{"id":"claude-x"}]})", "application/json");
  });
  FakeProvider ollama(FakeProvider::Scheme::http);
  serve_tags(ollama, R"({"models":[{"name":"qwen3:8b"},{"name":"llama3:8b"}]})");

  EXPECT_THAT(AIProviderClient(config("compatible", server.base_url())).list_models(),
              ElementsAre("gpt-a", "gpt-b"));
  EXPECT_THAT(AIProviderClient(config("anthropic", server.base_url())).list_models(),
              ElementsAre("claude-x"));
  // Names from Ollama's /api/tags are expected in sorted order as well.
  EXPECT_THAT(ollama_models(ollama.base_url(), kWait), ElementsAre("llama3:8b", "qwen3:8b"));

  const auto sent = server.requests();
  // Only the two HTTPS listings reach server. The Ollama request is recorded on its own fake.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].headers.find("Authorization")->second, std::string("Bearer ") + TEST_KEY);
  EXPECT_EQ(sent[1].headers.find("x-api-key")->second, TEST_KEY);
  // rfind(prefix, 0) == 0 checks that the message starts with the connection-failure text, since
  // the text after the prefix may vary.
  EXPECT_EQ(
      failure_of([&] { ollama_models("http://127.0.0.1:1", kWait); }).rfind("无法连接模型服务", 0),
      0u);
}

TEST_F(ModelListing, SetupSaysWhyTheProviderCannotAnswerAndWhatOllamaOffers) {
  FakeProvider ollama(FakeProvider::Scheme::http);
  serve_tags(ollama, R"({"models":[{"name":"qwen3:8b"}]})");
  // An Ollama setup with an empty key ciphertext needs no stored key.
  json::object local = config("ollama", ollama.base_url());
  local["api_key_ciphertext"] = "";

  // The fixture's model is not among the installed ones.
  EXPECT_EQ(assistant_setup(local, kWait).at("reason"), "no_model");
  local["model"] = "qwen3:8b";
  const json::object ready = assistant_setup(local, kWait);
  EXPECT_EQ(ready.at("ready"), true) << ready;
  EXPECT_EQ(ready.at("reason"), nullptr);
  EXPECT_EQ(ready.at("ollama").at("reachable"), true);
  EXPECT_EQ(ready.at("ollama").at("models"), (json::array{"qwen3:8b"}));

  // Same model, but the address is now the refused port 1, so the reason changes to unreachable
  // and the probe reports Ollama down.
  local["base_url"] = "http://127.0.0.1:1";
  local["model"] = "qwen3:8b";
  const json::object down = assistant_setup(local, kWait);
  EXPECT_EQ(down.at("ready"), false);
  EXPECT_EQ(down.at("reason"), "unreachable");
  EXPECT_EQ(down.at("ollama").at("reachable"), false);

  // The third argument gives an empty key, so setup stops at no_key before any connection.
  json::object remote = config("openai", "https://127.0.0.1:1", "");
  const json::object no_key = assistant_setup(remote, kWait);
  EXPECT_EQ(no_key.at("reason"), "no_key");
  // Without a usable provider, the default local address is the one offered.
  EXPECT_EQ(no_key.at("ollama").at("base_url"), DEFAULT_OLLAMA_URL);
}

}  // namespace
}  // namespace quillmoor::ai
