// The account through the real program: registration, a picture chosen in the
// scripted window's dialog, and no secret in any answer or log line.
#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/json.h"
#include "host_runner.h"

namespace quillmoor::shell {
namespace {

using quillmoor::testing::read_text;
using quillmoor::testing::write_text;

// Runs each step through HostTest and collects the output of every step, so the final check can
// search all of it for secrets at once.
class AccountHostTest : public HostTest {
 protected:
  // One run that must end well; all it writes is kept for the secret check.
  HostRun step(const std::vector<std::string>& lines) {
    HostRun run = HostTest::step(lines);
    output_ += run.output;
    return run;
  }

  std::string output_;
};

TEST_F(AccountHostTest, RegisterChooseAPictureAndKeepSecretsOut) {
  const std::string password = "Host-Pa55word";
  HostRun registered = step({R"({"id": 1, "call": "register_account", "args": [{"name": "张三", )"
                             R"("email": "zhang@example.com", "password": ")" +
                             password + R"("}]})"});
  EXPECT_EQ(registered.result("1").at("ok"), true);

  fs::path picture = root() / "me.PNG";
  // The chosen file must come back unchanged, both in the answer's data URL and in the stored
  // copy.
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "picture-bytes";
  write_text(picture, png);
  // A new process: the remembered sign-in lets the picture be chosen.
  HostRun chosen =
      step({dialog_answer(picture), R"({"id": 2, "call": "choose_account_avatar", "args": []})"});
  const json::object& result = chosen.result("2").as_object();
  EXPECT_EQ(result.at("ok"), true);
  EXPECT_EQ(result.at("state").at("user").at("avatar").as_string(),
            "data:image/png;base64," + core::base64_encode(png));

  // The account is read straight from auth.json to learn its id, salt and hash, which are then
  // searched for in the log and the output.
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

  // A failed login must be logged by its message alone; the wrong password must not reach the log
  // or any output.
  HostRun refused = step({R"({"id": 1, "call": "login_account", "args": [{"email": )"
                          R"("zhang@example.com", "password": "wrong-guess-1"}]})"});
  EXPECT_EQ(refused.result("1").at("error"), "邮箱或密码不正确");

  std::string log = read_text(log_file());
  EXPECT_NE(log.find("] Local account registered\n"), std::string::npos);
  EXPECT_NE(log.find("] Account login rejected: 邮箱或密码不正确\n"), std::string::npos);
  // Both what was typed and what was stored are searched for, in the log file and in everything
  // the runs printed.
  for (const std::string& secret : {password, std::string("wrong-guess-1"),
                                    std::string(account.at("password_salt").as_string()),
                                    std::string(account.at("password_hash").as_string())}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(output_.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace quillmoor::shell
