// The data folder, a key store and a trusted test CA for the model client tests.
#pragma once

#include <cstdlib>
#include <string>

#include "ai/fake_provider.h"
#include "ai/provider_client.h"
#include "support/test_support.h"

namespace quillmoor::testing {

inline constexpr const char* TEST_KEY = "sk-test-6f1c0a9e";

class AiTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    // No Secret Service here: the master key goes to the key file in the temp folder.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillmoor-test-bus", 1);
    trust_test_ca();
  }

  // An AiConfig for `provider` at `base_url` with `key` protected.
  static json::object config(const std::string& provider, const std::string& base_url,
                             const std::string& key = TEST_KEY) {
    return {{"provider", provider},          {"base_url", base_url},
            {"model", "test-model"},         {"temperature", 0.3},
            {"reasoning_effort", "default"}, {"api_key_ciphertext", ai::protect_secret(key)}};
  }

  static json::array ask(const std::string& question) {
    return {json::object{{"role", "user"}, {"content", question}}};
  }
};

// The message a call fails with, or "no failure".
template <typename Call>
std::string failure_of(Call&& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no failure";
}

}  // namespace quillmoor::testing
