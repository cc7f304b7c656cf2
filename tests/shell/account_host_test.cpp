// The account through the real program: registration, a picture chosen in the
// scripted window's dialog, and no secret in any answer or log line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <map>
#include <sstream>

#include "core/base64.h"
#include "core/json.h"
#include "support/test_support.h"

namespace quillmoor::shell {
namespace {

using quillmoor::testing::read_text;
using quillmoor::testing::write_text;
namespace fs = std::filesystem;

class AccountHostTest : public quillmoor::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    fs::create_directories(app_dir() / "ai-workspace-ui" / "dist" / "client");
  }
  fs::path app_dir() const { return root() / "app"; }

  // Runs the program on `lines`; every answer line, by id. All output is kept
  // for the secret check.
  std::map<int, json::object> run(const std::vector<std::string>& lines) {
    std::string input;
    for (const auto& line : lines) input += line + "\n";
    write_text(root() / "in.jsonl", input);
    std::string command = std::string(QUILLMOOR_BINARY) + " --headless --app-dir '" +
                          app_dir().string() + "' < '" + (root() / "in.jsonl").string() + "' > '" +
                          (root() / "out.jsonl").string() + "'";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string out = read_text(root() / "out.jsonl");
    output_ += out;
    std::map<int, json::object> answers;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
      json::object answer = core::parse_json(line)->as_object();
      answers[static_cast<int>(answer.at("id").as_int64())] = answer;
    }
    return answers;
  }

  std::string output_;
};

TEST_F(AccountHostTest, RegisterChooseAPictureAndKeepSecretsOut) {
  const std::string password = "Host-Pa55word";
  auto registered = run({R"({"id": 1, "call": "register_account", "args": [{"name": "张三", )"
                         R"("email": "zhang@example.com", "password": ")" +
                         password + R"("}]})"});
  EXPECT_EQ(registered[1]["result"].at("ok"), true);

  fs::path picture = root() / "me.PNG";
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "picture-bytes";
  write_text(picture, png);
  // A new process: the remembered sign-in lets the picture be chosen.
  auto chosen = run({R"({"id": 1, "control": "dialog", "answer": ")" + picture.string() + R"("})",
                     R"({"id": 2, "call": "choose_account_avatar", "args": []})"});
  const json::object& result = chosen[2]["result"].as_object();
  EXPECT_EQ(result.at("ok"), true);
  EXPECT_EQ(result.at("state").at("user").at("avatar").as_string(),
            "data:image/png;base64," + core::base64_encode(png));

  json::object account = core::parse_json(read_text(data_root() / "auth.json"))
                             ->as_object()
                             .at("accounts")
                             .as_array()
                             .at(0)
                             .as_object();
  fs::path stored =
      data_root() / "account" / "avatars" / (std::string(account.at("id").as_string()) + ".png");
  EXPECT_EQ(account.at("avatar_path").as_string(), stored.string());
  EXPECT_EQ(read_text(stored), png);

  auto refused = run({R"({"id": 1, "call": "login_account", "args": [{"email": )"
                      R"("zhang@example.com", "password": "wrong-guess-1"}]})"});
  EXPECT_EQ(refused[1]["result"].at("error"), "邮箱或密码不正确");

  std::string log = read_text(data_root() / "desktop.log");
  EXPECT_NE(log.find("] Local account registered\n"), std::string::npos);
  EXPECT_NE(log.find("] Account login rejected: 邮箱或密码不正确\n"), std::string::npos);
  for (const std::string& secret : {password, std::string("wrong-guess-1"),
                                    std::string(account.at("password_salt").as_string()),
                                    std::string(account.at("password_hash").as_string())}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(output_.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace quillmoor::shell
