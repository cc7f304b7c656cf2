/*
 * Sends one fixed message and system prompt through AIProviderClient::chat and reports the
 * shortened answer with the provider and model that were used.
 */
#include "ai/connection_test.h"

#include "ai/provider_client.h"
#include "core/text.h"

namespace quillmoor::ai {

json::object try_connection(const json::object& ai_config) {
  AIProviderClient client(ai_config);
  json::array messages{json::object{{"role", "user"}, {"content", "只回复：连接成功"}}};
  std::string answer = client.chat(messages, "你是连接测试助手，只回复“连接成功”。");
  return json::object{{"message", core::cp_cut(answer, 100)},
                      {"provider", client.provider()},
                      {"model", client.model()}};
}

}  // namespace quillmoor::ai
