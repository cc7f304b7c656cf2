/*
 * Tests the scrypt derivation, the e-mail rule and LocalAuthStore, the local account file kept in
 * a fresh temporary folder per test. The fixture reads the file back from disk after each action,
 * so assertions check what was written and not only the in-memory state, and refusal turns each
 * expected UserError into its message so rule orders can be compared. Cases cover registration
 * layout and permissions, sign-in, remembering across restarts, password changes, damaged or
 * unusable files and failed saves.
 */
#include "account/auth_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "core/base64.h"
#include "core/json_rules.h"
#include "core/user_error.h"
#include "support/test_support.h"

namespace quillmoor::account {
namespace {

using quillmoor::testing::read_text;
using quillmoor::testing::TempDir;
using quillmoor::testing::write_text;

// Each byte becomes two lowercase digits, high half first: byte 0xA5 gives "a5".
std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0x0F]);
  }
  return out;
}

TEST(Scrypt, MatchesTheReferenceVectors) {
  struct Case {
    const char* password;
    const char* salt;
    std::uint64_t n;
    std::uint32_t r, p;
    const char* want;
  };
  for (const Case& c : {
           Case{"", "", 16, 1, 1,
                "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948"
                "f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
           Case{"password", "NaCl", 1024, 8, 16,
                "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3"
                "886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
       }) {
    // Each derivation asks for 64 bytes, compared as hex; the password labels a failing case.
    EXPECT_EQ(hex(scrypt(c.password, c.salt, c.n, c.r, c.p, 64)), c.want) << c.password;
  }
}

TEST(EmailPattern, NeedsOneAtAndADotInsideTheDomain) {
  struct Case {
    const char* email;
    bool valid;
  };
  // The cases show the rule: one @ with text before it, a domain with a dot neither first nor
  // last, no blank, control character, trailing newline or ideographic space, while non-ASCII
  // letters are allowed.
  for (const Case& c : {
           Case{"a@b.c", true},
           Case{"zhang.san@mail.example.com", true},
           Case{"用户@例子.中国", true},
           Case{"a@bc", false},
           Case{"a@.bc", false},
           Case{"a@bc.", false},
           Case{"a@.", false},
           Case{"@b.c", false},
           Case{"a b@c.d", false},
           Case{"a@b c.d", false},
           Case{"a@b@c.d", false},
           Case{"a@b.c\n", false},
           Case{"a\x1f@b.c", false},
           Case{"a\u3000b@c.d", false},
       }) {
    EXPECT_EQ(is_valid_email(c.email), c.valid) << c.email;
  }
}

class AuthStoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return tmp_.path() / "data" / "auth.json"; }
  // Parses the file afresh each call, so it reflects the last save, not the store's memory.
  json::object saved() const { return core::parse_json(read_text(file()))->get_object(); }
  json::object& saved_account(json::object& root) const {
    // Returns a reference into `root`, so edits through it change that object; at(0) throws when
    // there is no account.
    return root["accounts"].as_array().at(0).as_object();
  }
  // A registered account, signed in and remembered.
  LocalAuthStore registered() {
    LocalAuthStore store(file());
    store.register_account("张三", "zhang@example.com", "correct horse");
    return store;
  }
  // The message of the UserError `work` throws, or "" when it throws none.
  template <class Work>
  static std::string refusal(Work&& work) {
    // Only UserError is caught; any other exception escapes and fails the test.
    try {
      work();
    } catch (const UserError& error) {
      return error.what();
    }
    return "";
  }

  TempDir tmp_;
};

TEST_F(AuthStoreTest, RegistrationWritesTheAccountFileInItsLayout) {
  LocalAuthStore store(file());
  // Name and address are trimmed and the address lowercased, but the password of eight blanks is
  // kept as typed and meets the eight-character rule.
  json::object state = store.register_account("  Li Lei  ", "  Li.Lei@Example.COM ", "        ");

  json::object root = saved();
  json::object account = saved_account(root);
  auto text = [&](const char* key) { return std::string(account.at(key).as_string()); };
  const std::string id = text("id");
  EXPECT_EQ(id.size(), 36u);
  // Pins the exact bytes: two-space indent, key order, last_login_at equal to created_at at
  // registration, and the new account remembered.
  EXPECT_EQ(read_text(file()),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"accounts\": [\n"
            "    {\n"
            "      \"id\": \"" +
                id +
                "\",\n"
                "      \"name\": \"Li Lei\",\n"
                "      \"email\": \"li.lei@example.com\",\n"
                "      \"password_salt\": \"" +
                text("password_salt") +
                "\",\n"
                "      \"password_hash\": \"" +
                text("password_hash") +
                "\",\n"
                "      \"created_at\": \"" +
                text("created_at") +
                "\",\n"
                "      \"last_login_at\": \"" +
                text("created_at") +
                "\",\n"
                "      \"avatar_path\": \"\"\n"
                "    }\n"
                "  ],\n"
                "  \"remembered_user_id\": \"" +
                id +
                "\"\n"
                "}");

  // The hash is scrypt N=16384 r=8 p=1 over the password as typed, with a fresh 16-byte salt.
  std::string salt = *core::base64_decode(text("password_salt"));
  EXPECT_EQ(salt.size(), 16u);
  EXPECT_EQ(text("password_hash"), core::base64_encode(scrypt("        ", salt, 16384, 8, 1, 32)));

  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // Only the owner may read or write the file, and the temporary file used while saving is gone
  // afterwards.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(file().parent_path() / "auth.tmp"));

  EXPECT_EQ(state, *core::parse_json(R"({"authenticated": true, "has_account": true, "user": {
      "id": ")" + id + R"(", "name": "Li Lei", "email": "li.lei@example.com",
      "created_at": ")" + text("created_at") +
                                     R"(", "last_login_at": ")" + text("created_at") +
                                     R"(", "avatar_path": ""}})"));
}

TEST_F(AuthStoreTest, RegistrationRefusesBadInputInOrder) {
  struct Case {
    const char* name;
    const char* email;
    const char* password;
    const char* want;
  };
  LocalAuthStore store(file());
  for (const Case& c : {
           // The second case also has a one-character password, yet the address message comes, so
           // the address is judged before the password.
           Case{" 张 ", "a@b.c", "12345678", "显示名称至少需要 2 个字符"},
           Case{"张三", "a@bc", "1", "请输入有效的邮箱地址"},
           Case{"张三", "a@b.c", "1234567", "密码至少需要 8 个字符"},
       }) {
    EXPECT_EQ(refusal([&] { store.register_account(c.name, c.email, c.password); }), c.want);
  }
  EXPECT_FALSE(fs::exists(file()));  // nothing written by a refusal

  LocalAuthStore taken = registered();
  // All three fields here are invalid, yet the existing-account refusal comes, so it is checked
  // before any field rule.
  EXPECT_EQ(refusal([&] { taken.register_account("", "no", ""); }), "本机已存在账号，请直接登录");
}

TEST_F(AuthStoreTest, SignInChecksAddressAndPasswordAlike) {
  LocalAuthStore store = registered();
  store.logout();
  // An unknown address and a wrong password give one message, so a refusal does not tell which was
  // wrong; a trailing blank in the password is not trimmed away.
  EXPECT_EQ(refusal([&] { store.login("nobody@example.com", "correct horse"); }),
            "邮箱或密码不正确");
  EXPECT_EQ(refusal([&] { store.login("zhang@example.com", "correct horse "); }),
            "邮箱或密码不正确");
  EXPECT_EQ(store.state()["authenticated"], false);

  // The address is trimmed and case-folded before lookup.
  json::object state = store.login("  ZHANG@Example.Com ", "correct horse");
  EXPECT_EQ(state["authenticated"], true);
  EXPECT_EQ(state["user"].as_object()["email"], "zhang@example.com");
}

TEST_F(AuthStoreTest, RememberDecidesTheNextStart) {
  LocalAuthStore store = registered();
  // Without remember the session is live but remembered_user_id stays empty, so a store built
  // afresh from the file starts signed out.
  store.login("zhang@example.com", "correct horse", /*remember=*/false);
  EXPECT_EQ(store.state()["authenticated"], true);
  EXPECT_EQ(saved()["remembered_user_id"], "");
  EXPECT_EQ(LocalAuthStore(file()).state()["authenticated"], false);

  store.login("zhang@example.com", "correct horse", /*remember=*/true);
  LocalAuthStore restarted(file());
  EXPECT_EQ(restarted.state()["authenticated"], true);
  EXPECT_EQ(restarted.state()["user"].as_object()["name"], "张三");

  // Signing out clears the remembered id too, while has_account stays true.
  restarted.logout();
  EXPECT_EQ(restarted.state(),
            *core::parse_json(R"({"authenticated": false, "has_account": true, "user": null})"));
  EXPECT_EQ(LocalAuthStore(file()).state()["authenticated"], false);
}

TEST_F(AuthStoreTest, DamagedStoredSecretsNeverLetAnyoneIn) {
  LocalAuthStore original = registered();
  json::object good = saved();
  struct Case {
    const char* key;
    json::value stored;
    const char* want;
  };
  for (const Case& c : {
           // An unusable salt gives the damaged-data message, while a bad hash gives the same
           // message as a wrong password; none lets the right password in.
           Case{"password_salt", nullptr, "账号数据损坏，请联系管理员"},
           Case{"password_salt", 42, "账号数据损坏，请联系管理员"},
           Case{"password_salt", "QUJDRA=", "账号数据损坏，请联系管理员"},
           Case{"password_hash", "密码", "邮箱或密码不正确"},
           Case{"password_hash", nullptr, "邮箱或密码不正确"},
       }) {
    // Each case starts from the good file with one secret replaced and the remembered id cleared,
    // so the new store starts signed out and must go through login.
    json::object root = good;
    saved_account(root)[c.key] = c.stored;
    root["remembered_user_id"] = "";
    write_text(file(), core::to_json_indented(root));
    LocalAuthStore store(file());
    EXPECT_EQ(refusal([&] { store.login("zhang@example.com", "correct horse"); }), c.want)
        << c.key << " " << core::to_json_compact(c.stored);
  }
}

TEST_F(AuthStoreTest, PasswordChangeJudgesEverythingBeforeChangingAnything) {
  LocalAuthStore store = registered();
  const std::string before = read_text(file());
  // The new password's length is judged first, even before the wrong current password is noticed.
  EXPECT_EQ(refusal([&] { store.update_account("李四", "wrong", "1234567"); }),
            "新密码至少需要 8 个字符");
  EXPECT_EQ(refusal([&] { store.update_account("李四", "wrong", "new secret"); }),
            "当前密码不正确");
  // With empty passwords no password change is attempted, so only the name rule refuses; the file
  // bytes stay unchanged after all three refusals.
  EXPECT_EQ(refusal([&] { store.update_account("   ", "", ""); }), "显示名称至少需要 2 个字符");
  EXPECT_EQ(read_text(file()), before);
  EXPECT_EQ(store.state()["user"].as_object()["name"], "张三");

  // An empty name and no new password keep everything.
  store.update_account("", nullptr, nullptr);
  // The file bytes stay identical, so not even a timestamp moves.
  EXPECT_EQ(read_text(file()), before);

  json::object root_before = saved();
  json::object account_before = saved_account(root_before);
  store.update_account(" 李四 ", "correct horse", "new secret");
  json::object root = saved();
  json::object& account = saved_account(root);
  EXPECT_EQ(account["name"], "李四");
  // A password change draws a fresh salt but leaves last_login_at and the remembered id as they
  // were.
  EXPECT_NE(account["password_salt"], account_before["password_salt"]);
  EXPECT_EQ(account["last_login_at"], account_before["last_login_at"]);
  EXPECT_EQ(root["remembered_user_id"], account["id"]);

  store.logout();
  // After sign-out, account changes need a signed-in user, and only the new password signs in.
  EXPECT_EQ(refusal([&] { store.update_account("王五", "", ""); }), "请先登录账号");
  EXPECT_EQ(refusal([&] { store.set_avatar("/x.png"); }), "请先登录账号");
  EXPECT_EQ(refusal([&] { store.login("zhang@example.com", "correct horse"); }),
            "邮箱或密码不正确");
  EXPECT_EQ(store.login("zhang@example.com", "new secret")["authenticated"], true);
}

TEST_F(AuthStoreTest, ADamagedSaltStopsAPasswordChangeOnlyAfterTheLengthRule) {
  LocalAuthStore original = registered();
  json::object root = saved();
  saved_account(root).erase("password_salt");
  write_text(file(), core::to_json_indented(root));
  LocalAuthStore store(file());
  // The length rule comes before the salt is read, so the damaged salt surfaces only for a long
  // enough new password.
  EXPECT_EQ(refusal([&] { store.update_account("", "correct horse", "short"); }),
            "新密码至少需要 8 个字符");
  EXPECT_EQ(refusal([&] { store.update_account("", "correct horse", "long enough"); }),
            "账号数据损坏，请联系管理员");
}

TEST_F(AuthStoreTest, LoadingKeepsAccountsAsStoredAndDropsOtherKeys) {
  write_text(file(), R"({"extra": 1, "schema_version": 7, "remembered_user_id": "u1",
    "accounts": [{"id": "u1", "name": "甲乙", "email": "A@B.C", "hobby": "chess"}]})");
  LocalAuthStore store(file());
  // The remembered id matches an account, so loading signs it in; absent fields read as empty
  // strings.
  EXPECT_EQ(store.state()["authenticated"], true);
  EXPECT_EQ(store.state()["user"], *core::parse_json(R"({"id": "u1", "name": "甲乙",
      "email": "A@B.C", "created_at": "", "last_login_at": "", "avatar_path": ""})"));
  store.set_avatar("/pictures/me.png");
  // The save keeps the account's unknown key and its address as stored, not lowercased, drops
  // unknown top-level keys, writes schema_version 1 and adds only avatar_path.
  EXPECT_EQ(saved(), *core::parse_json(R"({"schema_version": 1, "accounts": [{"id": "u1",
      "name": "甲乙", "email": "A@B.C", "hobby": "chess", "avatar_path": "/pictures/me.png"}],
      "remembered_user_id": "u1"})"));

  // A remembered id without its account signs nobody in.
  write_text(file(), R"({"accounts": [{"id": "u1"}], "remembered_user_id": "u2"})");
  EXPECT_EQ(LocalAuthStore(file()).state()["authenticated"], false);
  // Neither does an empty one, even beside an account without an id.
  write_text(file(), R"({"accounts": [{"name": "无名"}], "remembered_user_id": ""})");
  EXPECT_EQ(LocalAuthStore(file()).state()["authenticated"], false);
}

TEST_F(AuthStoreTest, AnUnusableFileCountsAsNoAccountAndIsKeptAside) {
  for (const std::string& content :
       {std::string("not json"), std::string("\xEF\xBB\xBF{}"), std::string("[1, 2]"),
        std::string(R"({"accounts": {}})"), std::string(R"({"accounts": [7]})")}) {
    // Each round starts without the data folder, so aside files from earlier rounds cannot be
    // counted.
    fs::remove_all(file().parent_path());
    write_text(file(), content);
    LocalAuthStore store(file());
    EXPECT_EQ(store.state()["has_account"], false) << content;
    EXPECT_FALSE(fs::exists(file().parent_path() / "auth.tmp"));
    EXPECT_EQ(read_text(file()), content);  // loading never writes

    // The first save after a failed load moves the old content into exactly one auth_corrupt_ file
    // and writes an empty account list.
    store.logout();
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(file().parent_path())) {
      if (entry.path().filename().string().starts_with("auth_corrupt_")) {
        aside.push_back(entry.path());
      }
    }
    ASSERT_EQ(aside.size(), 1u) << content;
    EXPECT_EQ(read_text(aside[0]), content);
    EXPECT_EQ(saved()["accounts"], json::array());
  }
}

TEST_F(AuthStoreTest, AFailedSaveLeavesTheStoreAsItWas) {
  // A plain file stands where the data folder must be, so each save through this store throws
  // system_error and the store keeps no account.
  write_text(tmp_.path() / "blocker", "a file where the folder should be");
  LocalAuthStore store(tmp_.path() / "blocker" / "auth.json");
  EXPECT_THROW(store.register_account("张三", "zhang@example.com", "correct horse"),
               std::system_error);
  EXPECT_EQ(store.state()["has_account"], false);
  EXPECT_THROW(store.logout(), std::system_error);

  // A missing folder is no error: loading gives no account and the first save creates the folder.
  LocalAuthStore missing(tmp_.path() / "none" / "auth.json");
  EXPECT_EQ(missing.state()["has_account"], false);
  missing.logout();  // signing out with nobody signed in still writes the file
  EXPECT_TRUE(fs::exists(tmp_.path() / "none" / "auth.json"));
}

}  // namespace
}  // namespace quillmoor::account
