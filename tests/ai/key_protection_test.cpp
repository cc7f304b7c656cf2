#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "ai/ai_fixture.h"
#include "core/base64.h"
#include "platform/master_key.h"
#include "support/child_process.h"

namespace quillmoor::testing {
namespace {

using ai::protect_secret;
using ai::unprotect_secret;
using platform::master_key_file;

class KeyProtection : public AiTest {};

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST_F(KeyProtection, EmptyStaysEmptyWithoutMakingAKey) {
  EXPECT_EQ(protect_secret(""), "");
  EXPECT_EQ(unprotect_secret(""), "");
  EXPECT_FALSE(fs::exists(master_key_file()));
}

TEST_F(KeyProtection, RoundTripKeepsTheKeyInAPrivateFile) {
  const std::string key = "sk-测试-🔑-key";
  const std::string sealed = protect_secret(key);
  EXPECT_EQ(unprotect_secret(sealed), key);
  EXPECT_EQ(sealed.find("sk-"), std::string::npos);
  EXPECT_TRUE(core::base64_decode(sealed).has_value());

  EXPECT_EQ(master_key_file(), root() / "xdg-config" / "QuillmoorNotebook" / "master.key");
  EXPECT_EQ(mode_of(master_key_file()), 0600u);
  EXPECT_EQ(mode_of(master_key_file().parent_path()), 0700u);
  // Each sealing uses a fresh nonce, and the key made first is kept.
  const std::string key_text = read_text(master_key_file());
  EXPECT_NE(protect_secret(key), sealed);
  EXPECT_EQ(read_text(master_key_file()), key_text);
}

TEST_F(KeyProtection, OnlyTextThatIsNotBase64IsDamaged) {
  const std::string sealed = protect_secret("sk-abc");
  for (const std::string& text : {
           sealed.substr(0, 8) + "\n" + sealed.substr(8),  // line break
           " " + sealed,                                   // white space
           sealed.substr(0, sealed.size() - 1),            // "=" fill missing
           std::string("密钥"),                            // not ASCII
           std::string("@@@@"),                            // outside the alphabet
       }) {
    EXPECT_EQ(failure_of([&] { unprotect_secret(text); }), "API Key 加密数据已损坏") << text;
  }
}

TEST_F(KeyProtection, Base64ThatDoesNotOpenAsksForTheKeyAgain) {
  const std::string sealed = protect_secret("sk-abc");
  const std::string raw = *core::base64_decode(sealed);
  std::string other_version = raw;
  other_version[0] = 9;
  std::string unknown_store = raw;
  unknown_store[1] = 7;
  std::string flipped = raw;
  flipped.back() ^= 1;
  for (const std::string& text : {
           core::base64_encode("short"),                        // too short to be a blob
           core::base64_encode(raw.substr(0, raw.size() - 3)),  // cut short
           core::base64_encode(std::string(raw.size(), 'x')),   // garbage of the right length
           core::base64_encode(raw + "tail"),                   // longer than sealed
           core::base64_encode(other_version),
           core::base64_encode(unknown_store),
           core::base64_encode(flipped),
       }) {
    EXPECT_EQ(failure_of([&] { unprotect_secret(text); }), "无法解密 API Key，请重新填写") << text;
  }
}

TEST_F(KeyProtection, AnotherUsersKeyCannotOpenIt) {
  const std::string sealed = protect_secret("sk-abc");

  // The same data under another user's configuration folder.
  setenv("XDG_CONFIG_HOME", (root() / "other-user").c_str(), 1);
  EXPECT_EQ(failure_of([&] { unprotect_secret(sealed); }), "无法解密 API Key，请重新填写");
  protect_secret("sk-other");  // that user gets a key of their own
  EXPECT_EQ(failure_of([&] { unprotect_secret(sealed); }), "无法解密 API Key，请重新填写");
}

TEST_F(KeyProtection, DamagedKeyFileIsNotReplaced) {
  write_text(master_key_file(), "not a key\n");
  EXPECT_NE(failure_of([&] { protect_secret("sk-abc"); }), "no failure");
  EXPECT_EQ(read_text(master_key_file()), "not a key\n");
}

// The Secret Service path needs a session bus with gnome-keyring, started here in a
// child process of its own so this program's bus settings stay untouched.
TEST_F(KeyProtection, SecretServiceKeepsTheKeyWhenOneAnswers) {
  if (!find_program("dbus-run-session") || !find_program("gnome-keyring-daemon")) {
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
  }
  // gnome-keyring keeps its socket and keyrings in the (temporary) home folder.
  fs::create_directories(root() / "home" / ".cache");
  fs::create_directories(root() / "xdg-data");
  const fs::path out = root() / "probe.txt";
  const char* session =
      "echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
      "\"$1\" \"$2\"";
  ASSERT_EQ(run_program({"dbus-run-session", "--", "sh", "-c", session, "sh",
                         QUILLMOOR_SECRET_PROBE, out.string()},
                        SpawnOptions()
                            .out(Stream::null())
                            .err(Stream::null())
                            .env("DBUS_SESSION_BUS_ADDRESS", std::nullopt)),
            exited(0))
      << read_text(out);
  EXPECT_EQ(read_text(out), "store=1 round-trip=ok key-file=absent\n");
}

}  // namespace
}  // namespace quillmoor::testing
