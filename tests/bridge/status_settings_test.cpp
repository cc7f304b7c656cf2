/*
 * Tests the bridge's work-status and settings calls through a bridge bound to the test window.
 * Covered are choosing, adding, replacing and removing statuses with their pictures, storing
 * settings, the always-on-top flag and the autostart entry, and recording focus sessions. Each
 * test first calls start(), either empty or with a stored document, and then drives calls through
 * state_call, expect_refused or failure_of. It checks the returned public state, the saved
 * document, the backup count and the files under the status folder. A call that opens the file
 * dialog needs answer_dialog to queue the chosen path beforehand.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/base64.h"
#include "core/files.h"
#include "core/json_rules.h"
#include "core/time_stamp.h"
#include "platform/autostart.h"
#include "windowed_bridge_fixture.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::js;

using quillmoor::testing::read_text;
using quillmoor::testing::write_text;

using namespace std::string_literals;

// Pictures are told by their first bytes.
const std::string kPng = "\x89PNG\r\n\x1A\n"s;
const std::string kWebp = "RIFF\x24\0\0\0WEBPVP8 "s;
const std::string kGif = "GIF89a"s;

// Builds the exact value the state reports as current_status_image, a base64 data URL of the given
// MIME type, so a test can compare it against the picture's own bytes.
json::value data_url(std::string_view type, std::string_view content) {
  return json::string("data:" + std::string(type) + ";base64," + core::base64_encode(content));
}

class StatusSettingsTest : public WindowedBridgeTest {
 protected:
  // Reads the status-name-to-copy-path map from the document as saved on disk, not from memory.
  json::object saved_images() { return saved_document().at("work_status_images").as_object(); }
};

TEST_F(StatusSettingsTest, SetWorkStatusTrimsTheNameAndRefusesUnknownOnes) {
  start();
  // The name has an ordinary space and an ideographic space before it and a space after it. Both
  // kinds of blank are trimmed, so it matches the second default status.
  json::object state = state_call("set_work_status", {" \u3000陷入牛思 "});
  EXPECT_EQ(state["current_work_status"], "陷入牛思");
  EXPECT_EQ(state["current_status_image"], data_url("image/jpeg", "thinking-picture"));
  EXPECT_EQ(saved_document()["current_work_status"], "陷入牛思");
  // One accepted change writes exactly one backup.
  EXPECT_EQ(backup_count(), 1u);
  expect_refused("set_work_status", {"摸鱼"}, "状态不存在");
  // A null name gets the same unknown-status refusal as a name that is not among the options.
  expect_refused("set_work_status", {nullptr}, "状态不存在");
}

TEST_F(StatusSettingsTest, AddWorkStatusIsRefusedBeforeAnyDialog) {
  start();
  // A blank name is refused before any dialog opens, which the empty dialog list then confirms.
  expect_refused("add_work_status", {" \t "}, "状态名称不能为空");
  EXPECT_TRUE(dialogs().empty());
  // Once the window is unbound, even a valid name is refused as window-not-ready.
  api_->bind_window(nullptr);
  expect_refused("add_work_status", {"开会"}, "窗口尚未就绪");
}

TEST_F(StatusSettingsTest, AddWorkStatusCancelledChangesNothing) {
  start();
  std::size_t backups = backup_count();
  // No answer is queued, so the dialog comes back cancelled, and neither the options nor the
  // backups change.
  json::object state = state_call("add_work_status", {"开会"});
  EXPECT_EQ(state["work_status_options"], js(R"(["热血打工中", "陷入牛思"])"));
  EXPECT_EQ(backup_count(), backups);
  ASSERT_EQ(dialogs().size(), 1u);
  EXPECT_EQ(dialogs()[0],
            js(R"j({"kind": "open", "file_types": ["图片 (*.png;*.jpg;*.jpeg;*.webp;*.bmp)"],
                                  "save_filename": ""})j"));
}

TEST_F(StatusSettingsTest, AddWorkStatusCopiesThePictureAndMakesItCurrent) {
  start();
  fs::path picture = root() / "pictures" / "cat.png";
  write_text(picture, kPng + "png-bytes");
  // Backdating the source by 30 hours lets the later check show that the copy keeps the source's
  // modification time rather than taking the time of copying.
  auto mtime = fs::last_write_time(picture) - std::chrono::hours(30);
  fs::last_write_time(picture, mtime);

  answer_dialog(picture);
  json::object state = state_call("add_work_status", {"  开会 "});
  EXPECT_EQ(state["work_status_options"], js(R"(["热血打工中", "陷入牛思", "开会"])"));
  EXPECT_EQ(state["current_work_status"], "开会");
  EXPECT_EQ(state["current_status_image"], data_url("image/png", kPng + "png-bytes"));

  fs::path copy(std::string(saved_images().at("开会").as_string()));
  EXPECT_EQ(copy.parent_path(), locations_.status_dir);
  // The copy is named with eight digits, an underscore, six digits, another underscore and then
  // the original file name.
  EXPECT_TRUE(std::regex_match(copy.filename().string(), std::regex(R"(\d{8}_\d{6}_cat\.png)")))
      << copy;
  EXPECT_EQ(read_text(copy), kPng + "png-bytes");
  EXPECT_EQ(fs::last_write_time(copy), mtime);
  EXPECT_TRUE(fs::exists(picture));  // the user's own file stays where it was
}

TEST_F(StatusSettingsTest, AddingAnExistingStatusReplacesOnlyItsPicture) {
  start();
  fs::path picture = root() / "pictures" / "fire.webp";
  write_text(picture, kWebp + "webp-bytes");
  // Switching away first shows that replacing a picture makes that status current again.
  state_call("set_work_status", {"陷入牛思"});
  answer_dialog(picture);
  json::object state = state_call("add_work_status", {"热血打工中"});
  // Replacing a picture adds no duplicate option and keeps the order.
  EXPECT_EQ(state["work_status_options"], js(R"(["热血打工中", "陷入牛思"])"));
  EXPECT_EQ(state["current_work_status"], "热血打工中");
  EXPECT_EQ(state["current_status_image"], data_url("image/webp", kWebp + "webp-bytes"));
  EXPECT_EQ(fs::path(std::string(saved_images().at("热血打工中").as_string())).parent_path(),
            locations_.status_dir);
}

TEST_F(StatusSettingsTest, AddWorkStatusTakesOnlyPicturesOfAtMostTenMegabytes) {
  start();
  fs::path big = root() / "pictures" / "huge.png";
  write_text(big, kPng);
  // The file is one byte over the limit (10 × 1024 × 1024 + 1 = 10485761 bytes).
  fs::resize_file(big, 10 * 1024 * 1024 + 1);
  // A folder with a picture's extension must be refused like any other non-picture.
  fs::create_directories(root() / "pictures" / "folder.png");
  struct Case {
    fs::path chosen;
    std::string content;  // written unless empty
    const char* refusal;
  };
  for (const Case& c : {
           Case{root() / "pictures" / "notes.png", "a text with a picture's name",
                "请选择 PNG、JPG、GIF、WEBP 或 BMP 图片"},
           Case{root() / "pictures" / "page.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>",
                "请选择 PNG、JPG、GIF、WEBP 或 BMP 图片"},
           Case{root() / "pictures" / "folder.png", "", "请选择 PNG、JPG、GIF、WEBP 或 BMP 图片"},
           Case{big, "", "状态图片不能超过 10 MB"},
       }) {
    // Both the folder and the oversized file already exist, so their empty content skips writing.
    if (!c.content.empty()) write_text(c.chosen, c.content);
    answer_dialog(c.chosen);
    expect_refused("add_work_status", {"开会"}, c.refusal);
  }
  // No refused choice may leave a copy behind: the status folder is either missing or empty.
  EXPECT_FALSE(fs::exists(locations_.status_dir) && !fs::is_empty(locations_.status_dir));

  // The content decides, not the name.
  fs::path animated = root() / "pictures" / "anim.bin";
  write_text(animated, kGif + "gif-bytes");
  answer_dialog(animated);
  json::object state = state_call("add_work_status", {"开会"});
  EXPECT_EQ(state["current_work_status"], "开会");
  EXPECT_EQ(read_text(std::string(saved_images().at("开会").as_string())), kGif + "gif-bytes");
}

TEST_F(StatusSettingsTest, AFailedCopyLeavesTheOptionsAsTheyWere) {
  start();
  json::object before = api_->notebook().public_state();
  std::size_t backups = backup_count();
  // The chosen path does not exist, so the copy fails only after the dialog has answered.
  answer_dialog(root() / "gone.png");
  std::string message = failure_of("add_work_status", {"开会"});
  // The message is the file-system error from the stat call, carrying the path and the system's
  // error text.
  EXPECT_TRUE(message.starts_with("stat " + (root() / "gone.png").string())) << message;
  EXPECT_TRUE(message.ends_with("No such file or directory")) << message;
  EXPECT_EQ(api_->notebook().public_state(), before);
  EXPECT_EQ(backup_count(), backups);
}

TEST_F(StatusSettingsTest, RemovingADefaultStatusIsRefused) {
  start();
  expect_refused("remove_work_status", {"热血打工中"}, "默认状态不能删除");
  expect_refused("remove_work_status", {"陷入牛思"}, "默认状态不能删除");
}

TEST_F(StatusSettingsTest, RemovingTheCurrentStatusDeletesItsCopyAndFallsBackToTheFirst) {
  start();
  fs::path picture = root() / "pictures" / "cat.png";
  write_text(picture, kPng + "png-bytes");
  answer_dialog(picture);
  state_call("add_work_status", {"开会"});
  fs::path copy(std::string(saved_images().at("开会").as_string()));

  // Removing the current status falls back to the first option.
  json::object state = state_call("remove_work_status", {"开会"});
  EXPECT_EQ(state["work_status_options"], js(R"(["热血打工中", "陷入牛思"])"));
  EXPECT_EQ(state["current_work_status"], "热血打工中");
  // The copy inside the status folder is deleted, while the user's source picture stays.
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(saved_images().contains("开会"));
  EXPECT_TRUE(fs::exists(picture));
}

TEST_F(StatusSettingsTest, PicturesOutsideTheStatusFolderAreOnlyForgotten) {
  // Stored paths may come from a restored file; none of these is ours to delete.
  fs::path outside = root() / "outside.png";
  // This path lies under the status folder but climbs out through "..", reaching the climbing.png
  // that the loop below writes under user_data_root.
  fs::path climbing = locations_.status_dir / ".." / "climbing.png";
  // This symlink sits inside the status folder but points at a file outside it. Only the link
  // could be removed, and the test expects both the link and its target to stay.
  fs::path link = locations_.status_dir / "link.png";
  fs::path linked = root() / "linked.png";
  for (const fs::path& file : {outside, linked, locations_.user_data_root / "climbing.png"}) {
    write_text(file, "keep me");
  }
  fs::create_directories(locations_.status_dir);
  fs::create_symlink(linked, link);
  json::object images{{"a", outside.string()}, {"b", climbing.string()}, {"c", link.string()}};
  // Option "d" has no picture and is never removed, so removing a, b and c cannot empty the list
  // and bring back the defaults.
  start(json::object{{"work_status_options", json::array{"a", "b", "c", "d"}},
                     {"work_status_images", images}});

  for (const char* status : {"a", "b", "c"}) state_call("remove_work_status", {status});
  EXPECT_EQ(saved_images(), json::object());
  EXPECT_EQ(read_text(outside), "keep me");
  EXPECT_EQ(read_text(locations_.user_data_root / "climbing.png"), "keep me");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_text(linked), "keep me");
}

TEST_F(StatusSettingsTest, RemovingTheLastOptionBringsBackTheDefaults) {
  // The stored document has just one option, which is also the current status.
  start(js(R"({"work_status_options": ["出差"], "current_work_status": "出差"})").as_object());
  json::object state = state_call("remove_work_status", {"出差"});
  EXPECT_EQ(state["work_status_options"], js(R"(["热血打工中", "陷入牛思"])"));
  EXPECT_EQ(state["current_work_status"], "热血打工中");
  // The restored defaults are saved, not only reported.
  EXPECT_EQ(saved_document()["work_status_options"], state["work_status_options"]);
}

TEST_F(StatusSettingsTest, RemovingAnUnknownStatusOnlyDropsItsPictureEntry) {
  // The picture entry belongs to a status that is not among the options, and its copy sits inside
  // the status folder.
  fs::path copy = locations_.status_dir / "old.png";
  write_text(copy, "old");
  start(json::object{{"work_status_images", json::object{{"旧状态", copy.string()}}}});
  std::size_t backups = backup_count();
  json::object state = state_call("remove_work_status", {"旧状态"});
  EXPECT_EQ(state["work_status_options"], js(R"(["热血打工中", "陷入牛思"])"));
  EXPECT_EQ(saved_images(), json::object());
  EXPECT_FALSE(fs::exists(copy));
  // Dropping the entry still counts as a saved change, so exactly one backup is added.
  EXPECT_EQ(backup_count(), backups + 1);
}

TEST_F(StatusSettingsTest, SettingsAreStoredAsGivenAndOnTopReachesTheWindow) {
  start();
  // Values are stored without checking: theme stays a number and offwork_time stays an impossible
  // hour. The key memo is not a setting, so the state's memo stays empty.
  json::object state = state_call(
      "update_settings",
      {js(R"({"theme": 42, "offwork_time": "25:99", "always_on_top": "yes", "memo": "x"})")});
  EXPECT_EQ(state["settings"].as_object()["theme"], 42);
  EXPECT_EQ(state["settings"].as_object()["offwork_time"], "25:99");
  EXPECT_EQ(state["settings"].as_object()["always_on_top"], true);
  EXPECT_EQ(state["memo"], "");
  EXPECT_EQ(saved_document()["always_on_top"], "yes");
  EXPECT_EQ(window_->state()["on_top"], true);

  state_call("update_settings", {js(R"({"always_on_top": 0})")});
  EXPECT_EQ(window_->state()["on_top"], false);
  // An argument that is not an object is refused as a bad request.
  expect_refused("update_settings", {"dark"}, "请求参数格式不正确");
}

TEST_F(StatusSettingsTest, StoredOnTopIsInEffectWhenTheWindowOpens) {
  // What the settings show (the truthiness of the stored value) is what the window does.
  for (auto [stored, want] : {std::pair{json::value(true), true},
                              {json::value("yes"), true},
                              {json::value(0), false},
                              {json::value(), false}}) {
    start(json::object{{"always_on_top", stored}});
    EXPECT_EQ(window_->state()["on_top"], want) << stored;
    EXPECT_EQ(api_->notebook().public_state()["settings"].as_object()["always_on_top"], want)
        << stored;
  }
}

TEST_F(StatusSettingsTest, StartupEntryFollowsTheSetting) {
  start();
  const fs::path& entry = locations_.startup_shortcut;
  // The fixture points the XDG config folder inside the test root, so the entry lands in its
  // autostart folder.
  EXPECT_EQ(entry, root() / "xdg-config" / "autostart" / "Quillmoor记事本.desktop");

  // 1 is truthy, so the setting is stored and saved as the boolean true.
  json::object state = state_call("update_settings", {js(R"({"startup_enabled": 1})")});
  EXPECT_EQ(state["settings"].as_object()["startup_enabled"], true);
  EXPECT_EQ(saved_document()["startup_enabled"], true);
  std::string text = read_text(entry);
  // The Exec line quotes the executable path. The lines after it check the working folder and the
  // icon path beside the application folder.
  EXPECT_NE(text.find("\nExec=\"" + platform::executable_path().string() + "\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nPath=" + app_dir().string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=" + (app_dir() / "app_icon.png").string() + "\n"), std::string::npos)
      << text;
  // No temporary file is left beside the entry after writing it.
  EXPECT_FALSE(fs::exists(core::temp_sibling(entry)));

  state = state_call("update_settings", {js(R"({"startup_enabled": false})")});
  EXPECT_EQ(state["settings"].as_object()["startup_enabled"], false);
  EXPECT_EQ(saved_document()["startup_enabled"], false);
  EXPECT_FALSE(fs::exists(entry));
  // Turning off what is already off is no failure.
  state_call("update_settings", {js(R"({"startup_enabled": null})")});
}

TEST_F(StatusSettingsTest, AnEntryThatCannotBeWrittenFailsBeforeTheSave) {
  start();
  // A plain file stands where the autostart folder must be created, so writing the entry fails.
  write_text(root() / "xdg-config" / "autostart", "a file where the folder should be");
  std::size_t backups = backup_count();
  std::string message =
      failure_of("update_settings", {js(R"({"theme": "dark", "startup_enabled": true})")});
  // The failure comes from creating the folder, before anything is saved.
  EXPECT_TRUE(message.starts_with("create folder ")) << message;
  EXPECT_EQ(backup_count(), backups);
  // The theme sent in the same call is not saved either.
  EXPECT_EQ(saved_document()["theme"], "classic");
  // A failed call changes nothing, in memory either.
  EXPECT_EQ(api_->notebook().public_state()["settings"].as_object()["theme"], "classic");
}

TEST_F(StatusSettingsTest, FocusSessionsRecordWholeMinutesAndADefaultTask) {
  start();
  struct Case {
    json::value minutes, task;
    std::int64_t want_minutes;
    const char* want_task;
  };
  // Minutes are truncated, so 25.9 gives 25 and the string "30" gives 30. Zero and -5 are raised
  // to 1. A blank, null or missing task becomes the default task, other tasks are kept untrimmed,
  // and the number 7 becomes the text "7".
  std::vector<Case> cases = {{0, "写周报", 1, "写周报"},          {25.9, "", 25, "专注工作"},
                             {"30", nullptr, 30, "专注工作"},     {-5, " 读书 ", 1, " 读书 "},
                             {45, json::value(), 45, "专注工作"}, {10, 7, 10, "7"}};
  for (const Case& c : cases) {
    std::string before = core::now_text();
    json::object state = state_call("complete_focus_session", {c.minutes, c.task});
    json::object session = state["focus_sessions"].as_array().back().as_object();
    EXPECT_EQ(session["minutes"], c.want_minutes) << c.minutes;
    EXPECT_EQ(session["task"], c.want_task) << c.minutes;
    // A session is stamped at completion, so its start equals its end.
    EXPECT_EQ(session["started_at"], session["ended_at"]);
    // Stamps are fixed-width local text, so a string comparison orders them in time.
    EXPECT_GE(std::string(session["started_at"].as_string()), before);
  }
  EXPECT_EQ(saved_document()["focus_sessions"].as_array().size(), cases.size());
  expect_refused("complete_focus_session", {"半小时", "x"}, "专注时长必须是数字");
}

TEST_F(StatusSettingsTest, AutostartEntryQuotesEveryPath) {
  // The executable path holds a double quote, a dollar sign, a backtick, a percent sign and a
  // backslash. The working path holds a line break followed by text shaped like another key.
  platform::AutostartEntry entry{"Quillmoor记事本", "/opt/a \"b\" $HOME `x` 100%\\c",
                                 "/w\nKey=evil", "/i"};
  // Inside the quoted Exec value, each quote, dollar sign, backtick and backslash gets a
  // backslash, and every backslash is then doubled by string escaping. So a quote becomes two
  // backslashes and a quote, and a backslash becomes four. A percent sign is doubled. The line
  // break in Path is written as the two characters backslash and n, so no extra key line appears.
  EXPECT_EQ(platform::autostart_entry_text(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quillmoor记事本\n"
            "Exec=\"/opt/a \\\\\"b\\\\\" \\\\$HOME \\\\`x\\\\` 100%%\\\\\\\\c\"\n"
            "Path=/w\\nKey=evil\n"
            "Icon=/i\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

}  // namespace
}  // namespace quillmoor::bridge
