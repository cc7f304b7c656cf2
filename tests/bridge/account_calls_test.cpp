// The account calls through the dispatch table, on a temporary data folder,
// with the test window answering the picture dialog.
#include <gtest/gtest.h>

#include <regex>

#include "bridge/desktop_api.h"
#include "bridge/dispatch.h"
#include "core/base64.h"
#include "support/test_support.h"
#include "windowed_bridge_fixture.h"

namespace quillmoor::bridge {
namespace {

using namespace std::string_literals;
using quillmoor::testing::read_text;
using quillmoor::testing::write_text;

// The password used at registration; NoPasswordSaltOrHashEverLeavesTheStore checks that it appears
// in no log line or answer.
constexpr const char* kPassword = "Pa55-word-horse";

// Pictures are told by their first bytes.
const std::string kPng("\x89PNG\r\n\x1A\n", 8);
// kPng and kJpeg start the files the picture tests write; a file named .png that lacks such a
// start is refused, so the content is checked as well as the name.
const std::string kJpeg("\xFF\xD8\xFF\xE0", 4);

// Every test starts with a notebook whose user already has an id, a name and an avatar value, so
// the tests can check that account calls change only the name.
class AccountCallsTest : public WindowedBridgeTest {
 protected:
  void SetUp() override {
    WindowedBridgeTest::SetUp();
    start(json::object{
        {"user", json::object{{"id", "notebook-user"}, {"name", "本地用户"}, {"avatar", "keep"}}}});
  }

  // Runs a call through the dispatch table and keeps its answer (an envelope)
  // for the secret check.
  json::object call(std::string_view name, json::array args = {}) {
    // Runs the named call through dispatch and keeps every answer, refusals included, as compact
    // JSON for the secret check; as_object assumes each answer is an object envelope.
    json::value answer = dispatch(*api_, name, args);
    answers_.push_back(core::to_json_compact(answer));
    return answer.as_object();
  }
  // Always the same name, email and password; a second call is refused because the account already
  // exists.
  json::object register_zhang() {
    return call(
        "register_account",
        {json::object{{"name", "张三"}, {"email", "zhang@example.com"}, {"password", kPassword}}});
  }
  json::object login(json::object payload) { return call("login_account", {std::move(payload)}); }

  std::vector<std::string> log_messages() const {
    return quillmoor::testing::log_messages(locations_.log_file);
  }
  // True only when some log line equals the message exactly.
  bool logged(const std::string& message) const {
    auto log = log_messages();
    return std::find(log.begin(), log.end(), message) != log.end();
  }
  // Rereads auth.json on each call, so it reflects the latest write, and returns the first
  // account; at throws if there is none.
  json::object stored_account() const {
    return core::parse_json(read_text(locations_.auth_file))
        ->as_object()
        .at("accounts")
        .as_array()
        .at(0)
        .as_object();
  }
  std::string stored_avatar_path() const {
    return std::string(stored_account().at("avatar_path").as_string());
  }
  // The path a picture gets when the account id works as a file name: the absolute avatar folder,
  // the id, then the lowercase extension. AvatarFilesAreNamedByASafeFormOfTheId covers ids that do
  // not.
  fs::path avatar(const std::string& extension) const {
    return fs::absolute(locations_.account_avatar_dir) /
           (std::string(stored_account().at("id").as_string()) + extension);
  }
  // A file outside the data folder: `content`, or a PNG of `bytes` bytes.
  fs::path picture(const std::string& name, std::uintmax_t bytes, const std::string& content = "") {
    // Pictures sit under root()/pictures, outside the data folder. With no content the file gets
    // the PNG start, and resize_file pads it with zero bytes to the asked size, for example
    // 10485760 bytes in the limit case.
    fs::path path = root() / "pictures" / name;
    write_text(path, content.empty() ? kPng : content);
    if (content.empty()) fs::resize_file(path, bytes);
    return path;
  }
  // Gives the stored account another id, as an edited auth.json would, and restarts.
  void edit_account_id(const std::string& id) {
    // Both the account id and remembered_user_id change, so after the restart the same account is
    // still signed in. The new DesktopApi reads the files again and has no window until
    // bind_window.
    json::object file = core::parse_json(read_text(locations_.auth_file))->as_object();
    file["accounts"].as_array()[0].as_object()["id"] = id;
    file["remembered_user_id"] = id;
    write_text(locations_.auth_file, core::to_json_indented(file));
    api_ = std::make_unique<DesktopApi>(locations_);
    api_->bind_window(window_);
  }
  // answer_dialog sets the path the test window hands back to the next open dialog, which
  // choose_account_avatar opens.
  json::object choose(const fs::path& path) {
    answer_dialog(path);
    return call("choose_account_avatar");
  }

  std::vector<std::string> answers_;
};

TEST_F(AccountCallsTest, RegistrationSignsInAndCopiesTheNameIntoTheNotebook) {
  // Before registration the state shows no account and a null user.
  EXPECT_EQ(call("get_auth_state"),
            *core::parse_json(R"({"authenticated": false, "has_account": false, "user": null})"));
  std::size_t backups = backup_count();

  // Registration signs in at once: last_login_at equals created_at and the avatar is empty. The
  // notebook user takes only the name, keeping its own id and avatar, and the notebook save leaves
  // one more backup.
  json::object answer = register_zhang();
  json::object account = stored_account();
  EXPECT_EQ(answer, *core::parse_json(R"({"ok": true, "state": {"authenticated": true,
      "has_account": true, "user": {"id": ")" +
                                      std::string(account.at("id").as_string()) +
                                      R"(", "name": "张三", "email": "zhang@example.com",
      "created_at": ")" + std::string(account.at("created_at").as_string()) +
                                      R"(", "last_login_at": ")" +
                                      std::string(account.at("created_at").as_string()) +
                                      R"(", "avatar": ""}}})"));
  json::object user = saved_document().at("user").as_object();
  EXPECT_EQ(user.at("name"), "张三");
  EXPECT_EQ(user.at("id"), "notebook-user");
  EXPECT_EQ(user.at("avatar"), "keep");
  EXPECT_EQ(backup_count(), backups + 1);
  EXPECT_TRUE(logged("Local account registered"));

  // A second registration is refused and logged with its error, and the returned state still shows
  // the signed-in user.
  json::object again = register_zhang();
  EXPECT_EQ(again.at("ok"), false);
  EXPECT_EQ(again.at("error"), "本机已存在账号，请直接登录");
  EXPECT_EQ(again.at("state").at("authenticated"), true);
  EXPECT_TRUE(logged("Account registration rejected: 本机已存在账号，请直接登录"));

  // Arguments that are not an object get the format error rather than an exception.
  EXPECT_EQ(call("register_account", {"not an object"}).at("error"), "请求参数格式不正确");
}

TEST_F(AccountCallsTest, SignInRestoresTheAccountNameAndHonoursRemember) {
  register_zhang();
  call("logout_account");
  // The notebook name is changed while signed out, so the sign-in below has to write the account
  // name back.
  api_->notebook().update_user(json::object{{"name", "改过的名字"}});

  // A wrong password is refused and logged, and the state stays signed out.
  json::object wrong = login({{"email", "zhang@example.com"}, {"password", "nope"}});
  EXPECT_EQ(wrong.at("error"), "邮箱或密码不正确");
  EXPECT_EQ(wrong.at("state").at("authenticated"), false);
  EXPECT_TRUE(logged("Account login rejected: 邮箱或密码不正确"));

  std::size_t backups = backup_count();
  // The email matches regardless of case; a successful sign-in restores the name, keeps the
  // notebook id and saves once more.
  json::object ok = login({{"email", "ZHANG@example.com"}, {"password", kPassword}});
  EXPECT_EQ(ok.at("ok"), true);
  EXPECT_EQ(saved_document().at("user").at("name"), "张三");
  EXPECT_EQ(saved_document().at("user").at("id"), "notebook-user");
  EXPECT_EQ(backup_count(), backups + 1);
  EXPECT_TRUE(logged("Local account signed in"));

  struct Case {
    json::value remember;
    bool remembered;
  };
  // null, false, 0 and the empty string as remember give an empty remembered_user_id after
  // sign-in, while the string "yes" sets it.
  for (const Case& c : {Case{nullptr, false}, Case{false, false}, Case{0, false}, Case{"", false},
                        Case{"yes", true}}) {
    login({{"email", "zhang@example.com"}, {"password", kPassword}, {"remember", c.remember}});
    std::string remembered(core::parse_json(read_text(locations_.auth_file))
                               ->as_object()
                               .at("remembered_user_id")
                               .as_string());
    EXPECT_EQ(remembered.empty(), !c.remembered) << core::to_json_compact(c.remember);
  }
}

TEST_F(AccountCallsTest, UpdateAndSignOut) {
  register_zhang();
  // A new password under 8 characters refuses the whole update, so the name sent in the same call
  // is not applied either.
  json::object refused =
      call("update_account", {json::object{{"name", "李四"}, {"new_password", "short"}}});
  EXPECT_EQ(refused.at("error"), "新密码至少需要 8 个字符");
  EXPECT_EQ(refused.at("state").at("user").at("name"), "张三");

  // The name is trimmed before it is stored, and the notebook user takes it too.
  json::object updated = call("update_account", {json::object{{"name", " 李四 "}}});
  EXPECT_EQ(updated.at("state").at("user").at("name"), "李四");
  EXPECT_EQ(saved_document().at("user").at("name"), "李四");
  EXPECT_TRUE(logged("Local account updated"));

  std::size_t backups = backup_count();
  // Signing out keeps has_account true and returns a null user.
  json::object out = call("logout_account");
  EXPECT_EQ(out, *core::parse_json(R"({"ok": true, "state": {"authenticated": false,
      "has_account": true, "user": null}})"));
  EXPECT_EQ(backup_count(), backups);  // the notebook is not touched
  EXPECT_TRUE(logged("Local account signed out"));

  json::object refused_again = call("update_account", {json::object{{"name", "王五"}}});
  EXPECT_EQ(refused_again.at("error"), "请先登录账号");
  // Only registration and sign-in log their refusals.
  for (const auto& line : log_messages()) EXPECT_EQ(line.find("请先登录账号"), std::string::npos);
}

// No answer collected by call, refusals included, and no part of the log may contain any password
// tried, the stored salt or the stored hash. No answer may name the salt, hash or avatar_path
// fields either.
TEST_F(AccountCallsTest, NoPasswordSaltOrHashEverLeavesTheStore) {
  register_zhang();
  login({{"email", "zhang@example.com"}, {"password", "a wrong guess"}});
  call("update_account",
       {json::object{{"current_password", kPassword}, {"new_password", "Another-Pa55"}}});
  call("update_account",
       {json::object{{"current_password", "bad current"}, {"new_password", "Third-Pa55word"}}});
  login({{"email", "zhang@example.com"}, {"password", "Another-Pa55"}});
  call("get_auth_state");

  json::object account = stored_account();
  std::vector<std::string> secrets = {kPassword,
                                      "a wrong guess",
                                      "Another-Pa55",
                                      "bad current",
                                      "Third-Pa55word",
                                      std::string(account.at("password_salt").as_string()),
                                      std::string(account.at("password_hash").as_string())};
  std::string log = read_text(locations_.log_file);
  for (const auto& secret : secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    for (const auto& answer : answers_) EXPECT_EQ(answer.find(secret), std::string::npos) << secret;
  }
  for (const char* key : {"password_salt", "password_hash", "avatar_path"}) {
    for (const auto& answer : answers_) EXPECT_EQ(answer.find(key), std::string::npos) << key;
  }
}

// The window is checked before the sign-in, and neither refusal opens a dialog.
TEST_F(AccountCallsTest, ChoosingAPictureNeedsAWindowAndASignIn) {
  api_->bind_window(nullptr);
  EXPECT_EQ(call("choose_account_avatar").at("error"), "窗口尚未就绪");
  api_->bind_window(window_);
  EXPECT_EQ(call("choose_account_avatar").at("error"), "请先登录账号");
  EXPECT_EQ(call("remove_account_avatar").at("error"), "请先登录账号");
  EXPECT_EQ(dialogs(), json::array());

  // Signed in with no path queued, the dialog comes back empty and the call still reports ok; the
  // test window records one open dialog with the picture filter.
  register_zhang();
  json::object cancelled = call("choose_account_avatar");
  EXPECT_EQ(cancelled.at("ok"), true);
  EXPECT_EQ(json::value(dialogs()), quillmoor::testing::js(R"json([{"kind": "open",
      "file_types": ["图片 (*.png;*.jpg;*.jpeg;*.webp;*.bmp)"], "save_filename": ""}])json"));
}

// The extension must be png, jpg, jpeg, webp or bmp, in any case. The size may reach 10485760
// bytes but not one byte more, and a .png holding text is refused. An accepted picture is copied
// in full under the lowercased extension.
TEST_F(AccountCallsTest, PictureTypeAndSizeAreChecked) {
  register_zhang();
  struct Case {
    const char* name;
    std::uintmax_t bytes;
    const char* error;  // nullptr: accepted
  };
  for (const Case& c : {
           Case{"anim.gif", 10, "请选择 PNG、JPG、WEBP 或 BMP 图片"},
           Case{"noext", 10, "请选择 PNG、JPG、WEBP 或 BMP 图片"},
           Case{"big.png", 10485761, "头像图片不能超过 10 MB"},
           Case{"text.png", 0, "请选择 PNG、JPG、WEBP 或 BMP 图片"},  // a picture in name only
           Case{"limit.PNG", 10485760, nullptr},
           Case{"photo.Jpeg", 10, nullptr},
       }) {
    // Cases with a size get a padded PNG; the zero-size case gets a text file instead.
    json::object answer =
        choose(c.bytes > 0 ? picture(c.name, c.bytes) : picture(c.name, 0, "just some text"));
    if (c.error != nullptr) {
      EXPECT_EQ(answer.at("error"), c.error) << c.name;
    } else {
      EXPECT_EQ(answer.at("ok"), true) << c.name;
      std::string extension = fs::path(c.name).extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
      EXPECT_EQ(stored_avatar_path(), avatar(extension).string()) << c.name;
      EXPECT_EQ(fs::file_size(avatar(extension)), c.bytes) << c.name;
    }
  }

  // A chosen file that does not exist makes the call throw std::system_error out of dispatch
  // instead of returning an error.
  answer_dialog(root() / "pictures" / "gone.png");
  EXPECT_THROW(call("choose_account_avatar"), std::system_error);
}

TEST_F(AccountCallsTest, ANewPictureReplacesTheOldFile) {
  register_zhang();
  // The answer carries the picture as a data URL of the copied bytes: image/png for the .png here,
  // image/jpeg for the .jpg below.
  json::object first = choose(picture("a.png", 0, kPng + "one"));
  EXPECT_EQ(first.at("state").at("user").at("avatar").as_string(),
            "data:image/png;base64," + core::base64_encode(kPng + "one"));
  EXPECT_EQ(read_text(avatar(".png")), kPng + "one");

  choose(picture("b.png", 0, kPng + "two"));  // same name: overwritten
  EXPECT_EQ(read_text(avatar(".png")), kPng + "two");

  // A picture with another extension makes the old file go.
  json::object jpg = choose(picture("c.jpg", 0, kJpeg + "one"));
  EXPECT_FALSE(fs::exists(avatar(".png")));
  EXPECT_EQ(jpg.at("state").at("user").at("avatar").as_string(),
            "data:image/jpeg;base64," + core::base64_encode(kJpeg + "one"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(locations_.account_avatar_dir)) {
    ++files;
  }
  EXPECT_EQ(files, 1u);  // no partial copies left behind

  fs::remove(avatar(".jpg"));  // deleted by hand
  // With the file gone the state shows no avatar instead of failing.
  EXPECT_EQ(call("get_auth_state").at("user").at("avatar"), "");

  // A webp is chosen first so that remove_account_avatar has a file to delete; the removal also
  // clears the stored path.
  choose(picture("d.webp", 0, "RIFF\x24\0\0\0WEBPVP8 "s));
  json::object removed = call("remove_account_avatar");
  EXPECT_EQ(removed.at("ok"), true);
  EXPECT_EQ(removed.at("state").at("user").at("avatar"), "");
  EXPECT_FALSE(fs::exists(avatar(".webp")));
  EXPECT_EQ(stored_avatar_path(), "");
}

// A path edited by hand into auth.json shows only a picture inside the avatar folder.
TEST_F(AccountCallsTest, OnlyAPictureInTheAvatarFolderIsShown) {
  // Only a real picture whose path resolves inside the avatar folder is shown. A text file there,
  // files outside or beside auth.json, a symlink in the folder leading outside, a system file and
  // the folder itself all show no avatar. A path that leaves the folder with .. and comes back in
  // is shown.
  register_zhang();
  fs::create_directories(locations_.account_avatar_dir);
  const fs::path inside = locations_.account_avatar_dir / "kept.png";
  write_text(inside, kPng + "inside");
  const fs::path text = locations_.account_avatar_dir / "notes.png";
  write_text(text, "root:x:0:0:root:/root:/bin/bash\n");
  const fs::path outside = picture("mine.png", 0, kPng + "outside");
  const fs::path beside = locations_.auth_file.parent_path() / "beside.png";
  write_text(beside, kPng + "beside");
  const fs::path link = locations_.account_avatar_dir / "link.png";
  fs::create_symlink(outside, link);
  const struct {
    fs::path stored;
    std::string shown;
  } cases[] = {
      {inside, "data:image/png;base64," + core::base64_encode(kPng + "inside")},
      {text, ""},
      {outside, ""},
      {beside, ""},
      {link, ""},
      {locations_.account_avatar_dir / ".." / "avatars" / "kept.png",
       "data:image/png;base64," + core::base64_encode(kPng + "inside")},
      {"/etc/passwd", ""},
      {locations_.account_avatar_dir, ""},
  };
  // Each case writes the path into auth.json and starts a new DesktopApi, which reads it;
  // get_auth_state needs no window.
  for (const auto& c : cases) {
    json::object root = core::parse_json(read_text(locations_.auth_file))->as_object();
    root["accounts"].as_array()[0].as_object()["avatar_path"] = c.stored.string();
    write_text(locations_.auth_file, core::to_json_indented(root));
    api_ = std::make_unique<DesktopApi>(locations_);
    EXPECT_EQ(call("get_auth_state").at("user").at("avatar").as_string(), c.shown) << c.stored;
  }
}

// The stored path may be outside the folder, a symlink leading out, or a path climbing out with
// ... In each case neither replacing the picture nor removing it touches the file it points at.
TEST_F(AccountCallsTest, AStoredPathOutsideTheAvatarFolderIsNeverDeleted) {
  register_zhang();
  fs::create_directories(locations_.account_avatar_dir);
  fs::path outside = picture("mine.png", 0, "outside-picture");
  fs::path link = locations_.account_avatar_dir / "link.png";
  fs::create_symlink(outside, link);
  fs::path climbing =
      locations_.account_avatar_dir / ".." / ".." / ".." / ".." / "pictures" / "mine.png";
  // Makes sure the climbing path really reaches the outside file, so the checks below test
  // something.
  ASSERT_TRUE(fs::exists(climbing));

  for (const fs::path& stored : {outside, link, climbing}) {
    // The path as edited by hand into auth.json.
    json::object root = core::parse_json(read_text(locations_.auth_file))->as_object();
    root["accounts"].as_array()[0].as_object()["avatar_path"] = stored.string();
    write_text(locations_.auth_file, core::to_json_indented(root));
    api_ = std::make_unique<DesktopApi>(locations_);
    // choose needs a window, so this DesktopApi is bound; the restart below only removes the
    // picture and skips it.
    api_->bind_window(window_);

    EXPECT_EQ(call("get_auth_state").at("user").at("avatar").as_string(), "") << stored;
    // Replacement still succeeds; only the old file is left alone.
    EXPECT_EQ(choose(picture("new.jpg", 0, kJpeg + "new")).at("ok"), true);
    EXPECT_EQ(read_text(outside), "outside-picture") << stored;

    root["accounts"].as_array()[0].as_object()["avatar_path"] = stored.string();
    write_text(locations_.auth_file, core::to_json_indented(root));
    api_ = std::make_unique<DesktopApi>(locations_);
    EXPECT_EQ(call("remove_account_avatar").at("ok"), true);
    EXPECT_EQ(read_text(outside), "outside-picture") << stored;
  }
}

// The id names the file only when it is plain enough. Other ids give a stem of 32 lowercase hex
// digits: ones with .., slashes, an absolute path, non-ASCII letters, a newline, or 300
// characters. The stored id and the id in the answer stay as they were.
TEST_F(AccountCallsTest, AvatarFilesAreNamedByASafeFormOfTheId) {
  register_zhang();
  const fs::path folder = fs::absolute(locations_.account_avatar_dir);
  struct Case {
    std::string id;
    bool kept;  // the id itself names the file
  };
  for (const Case& c : {
           Case{"plain_ID-42", true}, Case{"../../../../escape", false},
           Case{(root() / "absolute").string(), false}, Case{"a/b", false}, Case{"..", false},
           Case{"张三", false}, Case{"new\nline", false},
           Case{std::string(300, 'a'), false},  // longer than a file name may be
       }) {
    // edit_account_id restarts the DesktopApi with the new id before each pick.
    edit_account_id(c.id);
    json::object answer = choose(picture("me.png", 0, kPng + c.id));
    ASSERT_EQ(answer.at("ok"), true) << c.id << answer;
    const fs::path stored = stored_avatar_path();
    EXPECT_EQ(stored.parent_path(), folder) << c.id;
    EXPECT_EQ(stored.extension(), ".png") << c.id;
    const std::string stem = stored.stem().string();
    if (c.kept) {
      EXPECT_EQ(stem, c.id);
    } else {
      EXPECT_TRUE(std::regex_match(stem, std::regex("[0-9a-f]{32}"))) << c.id << " " << stem;
    }
    EXPECT_EQ(read_text(stored), kPng + c.id) << c.id;
    EXPECT_EQ(stored_account().at("id"), c.id.c_str());  // the id itself is kept as it is
    EXPECT_EQ(answer.at("state").at("user").at("id"), c.id.c_str());
  }
  // Nothing was written beside the data folder, and one file holds the picture.
  EXPECT_FALSE(fs::exists(root() / "escape.png"));
  // A file here would mean a relative id was followed as a path out of the avatar folder.
  EXPECT_FALSE(fs::exists(locations_.user_data_root / "escape.png"));
  EXPECT_FALSE(fs::exists(root() / "absolute.png"));
  // Counting the whole folder after all eight picks finds one file, so each pick removed the
  // previous file even when its name differed.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace quillmoor::bridge
