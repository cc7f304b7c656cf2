/*
 * Exercises DesktopApi directly and through dispatch. It covers how the notebook is cleaned at
 * load, what public_state exposes and in what order, and how the status picture is chosen and kept
 * to the app's own folders. It also checks how unknown calls and the frontend bridge probe behave.
 * Each case starts a fresh bridge with BridgeTest::start_with, whose SetUp places two default
 * status pictures under the app's assets. A last test checks load_release_metadata's
 * field-by-field fallback on its own.
 */
#include "bridge/desktop_api.h"

#include <gtest/gtest.h>

#include <thread>

#include "bridge/dispatch.h"
#include "bridge_fixture.h"
#include "core/base64.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/user_error.h"
#include "support/test_support.h"
#include "support/test_window.h"

namespace quillmoor::bridge {
namespace {

using quillmoor::testing::js;
using quillmoor::testing::read_text;
using quillmoor::testing::write_text;

class DesktopApiTest : public BridgeTest {
 protected:
  // Builds the data URL the state should carry; type image/png and content "own-picture" become
  // "data:image/png;base64," followed by that content in base64.
  static std::string data_url(std::string_view type, std::string_view content) {
    return "data:" + std::string(type) + ";base64," + core::base64_encode(content);
  }
};

TEST_F(DesktopApiTest, StatusOptionsAreCleanedAtLoad) {
  struct Case {
    const char* stored;
    const char* current;
    const char* want_options;
    const char* want_current;
  };
  // The first case trims values and drops duplicates and blanks. An empty list falls back to the
  // two default options. Numbers become text while blanks and null are dropped. An unknown current
  // status falls back to the first option.
  for (const Case& c : {
           Case{R"([" 忙碌 ", "忙碌", "", "陷入牛思"])", "陷入牛思", R"(["忙碌", "陷入牛思"])",
                "陷入牛思"},
           Case{"[]", "热血打工中", R"(["热血打工中", "陷入牛思"])", "热血打工中"},
           Case{R"([7, "  ", null])", "7", R"(["7"])", "7"},
           Case{R"(["开会", "摸鱼"])", "出差", R"(["开会", "摸鱼"])", "开会"},
       }) {
    auto doc = json::object{{"work_status_options", *core::parse_json(c.stored)},
                            {"current_work_status", c.current}};
    json::object state = start_with(doc)->notebook().public_state();
    EXPECT_EQ(state["work_status_options"], *core::parse_json(c.want_options)) << c.stored;
    EXPECT_EQ(state["current_work_status"], c.want_current) << c.stored;
  }
}

TEST_F(DesktopApiTest, PublicStateHasTheFieldsInOrderAndNothingPrivate) {
  auto doc = *core::parse_json(R"({
    "todos": [{"title": "a", "done": true}, {"title": "b"}, {"title": "c"}],
    "copilot_history": [{"role": "user", "text": "hi"}],
    "ai_config": {"api_key_ciphertext": "c2VjcmV0"}, "quick_phrases": ["x"],
    "always_on_top": 1, "theme": "dark"})");
  json::object state = start_with(doc.as_object())->notebook().public_state();
  std::vector<std::string> keys;
  for (const auto& m : state) keys.emplace_back(m.key());
  // The keys come in exactly this order, and copilot_history, ai_config and quick_phrases are
  // absent.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "schema_version", "user", "memo", "todos", "work_records", "last_saved",
                      "settings", "work_status_options", "current_work_status",
                      "current_status_image", "projects", "focus_sessions", "metrics"}));
  EXPECT_EQ(state["metrics"], *core::parse_json(R"({"total": 3, "completed": 1, "pending": 2})"));
  const json::object& settings = state["settings"].as_object();
  // The stored 1 reads as true, and the absent offwork_time takes a default.
  EXPECT_EQ(settings.at("always_on_top"), true);
  EXPECT_EQ(settings.at("theme"), "dark");
  EXPECT_EQ(settings.at("offwork_time"), "18:30");
  EXPECT_EQ(settings.at("data_file"), locations_.data_file.c_str());
  EXPECT_EQ(settings.at("backup_dir"), locations_.backup_dir.c_str());
  // The ciphertext appears nowhere in the serialised state.
  EXPECT_EQ(core::to_json_compact(state).find("c2VjcmV0"), std::string::npos);
}

TEST_F(DesktopApiTest, StateWrittenForHostsIsTheStateAndTheDocumentKeepsItsRecords) {
  auto api = start_with(js(R"({"todos": [{"title": "a"}], "work_records": [{"content": "r"}],
      "projects": [{"name": "p"}], "focus_sessions": [{"minutes": 25}]})")
                            .as_object());
  const json::object state = api->notebook().public_state();
  // The compact text from dispatch_answer must equal a fresh serialisation of public_state.
  const std::string text = dispatch_answer(*api, "get_state", {}).compact();
  EXPECT_EQ(text, core::to_json_compact(state));
  // The arrays lent to the answer are back in the document.
  const json::object document = api->notebook().copy();
  // Each record array still holds its single item, so lending it to the answer did not empty it.
  for (const char* key : {"todos", "work_records", "projects", "focus_sessions"}) {
    EXPECT_EQ(document.at(key), state.at(key)) << key;
    EXPECT_EQ(document.at(key).as_array().size(), 1u) << key;
  }
  // An edit answers the state after it, written the same way.
  json::value after = dispatch(*api, "add_todo", js(R"([{"text": "b"}])").as_array());
  EXPECT_EQ(after, json::value(api->notebook().public_state()));
  EXPECT_EQ(after.at("todos").as_array().size(), 2u);
}

TEST_F(DesktopApiTest, StateIsACopy) {
  auto api = start_with({});
  json::object state = api->notebook().public_state();
  // Editing the returned object, including a nested array, leaves the bridge's state unchanged.
  state["memo"] = "changed";
  state["todos"].as_array().emplace_back(1);
  EXPECT_EQ(api->notebook().public_state()["memo"], "");
  EXPECT_TRUE(api->notebook().public_state()["todos"].as_array().empty());
}

TEST_F(DesktopApiTest, StatusPictureFallsBackOnlyForDefaultStatuses) {
  fs::path gone = locations_.status_dir / "gone.png";
  fs::path own = locations_.status_dir / "own.png";
  write_text(own, "own-picture");
  // A directory with a picture's name must never be served as a picture.
  fs::create_directories(locations_.status_dir / "folder.png");
  struct Case {
    const char* status;
    fs::path stored;
    std::string want;
  };
  // A default status whose stored file is gone, or has no stored file, falls back to its bundled
  // asset. A custom status gets nothing in that case. A stored file inside the status folder or
  // the assets is read, with its type taken from the extension. A directory gives "".
  for (const Case& c : {
           Case{"热血打工中", gone, data_url("image/jpeg", "working-picture")},
           Case{"陷入牛思", "", data_url("image/jpeg", "thinking-picture")},
           Case{"热血打工中", own, data_url("image/png", "own-picture")},
           Case{"开会", gone, ""},
           Case{"开会", own, data_url("image/png", "own-picture")},
           Case{"开会", app_dir() / "assets" / "status" / "cow-thinking.jpg",
                data_url("image/jpeg", "thinking-picture")},
           Case{"热血打工中", locations_.status_dir / "folder.png", ""},
       }) {
    auto doc = json::object{{"work_status_options", json::array{"热血打工中", "陷入牛思", "开会"}},
                            {"current_work_status", c.status},
                            {"work_status_images", json::object{{c.status, c.stored.string()}}}};
    EXPECT_EQ(start_with(doc)->notebook().public_state()["current_status_image"], c.want.c_str())
        << c.status << " " << c.stored;
  }
}

TEST_F(DesktopApiTest, StoredPicturesOutsideOurFoldersAreNeverRead) {
  // A notebook (or a restored one) may name any file; none of these is shown.
  fs::path outside = root() / "secret.png";
  write_text(outside, "private");
  fs::create_directories(locations_.status_dir);
  // The link sits inside status_dir but points outside it, so it must be refused as well.
  fs::create_symlink(outside, locations_.status_dir / "link.png");
  // Confirms the dot-dot path really reaches the outside file, so the empty answer below comes
  // from the refusal and not from a bad path.
  ASSERT_TRUE(fs::exists(locations_.status_dir / ".." / ".." / ".." / "secret.png"));
  for (const fs::path& stored : {
           outside, locations_.status_dir / ".." / ".." / ".." / "secret.png",
           locations_.status_dir / "link.png",
           app_dir() / "assets" / "status" / ".." / ".." / ".." / "secret.png",
           locations_.data_file,  // ours, but not a picture folder
       }) {
    // The default status also answers empty here: a refused stored path does not fall back to the
    // bundled picture, unlike a missing file.
    for (const char* status : {"开会", "热血打工中"}) {
      auto doc = json::object{{"work_status_options", json::array{"热血打工中", "开会"}},
                              {"current_work_status", status},
                              {"work_status_images", json::object{{status, stored.string()}}}};
      EXPECT_EQ(start_with(doc)->notebook().public_state()["current_status_image"], "")
          << stored << status;
    }
  }
}

TEST_F(DesktopApiTest, StartupEnabledFollowsTheAutostartEntry) {
  auto api = start_with(json::object{{"startup_enabled", true}});
  // The file's startup_enabled is ignored; each call reports whether the autostart entry exists
  // right now.
  EXPECT_EQ(api->notebook().public_state()["settings"].as_object().at("startup_enabled"), false);
  write_text(locations_.startup_shortcut, "[Desktop Entry]\n");
  EXPECT_EQ(api->notebook().public_state()["settings"].as_object().at("startup_enabled"), true);
  fs::remove(locations_.startup_shortcut);
  EXPECT_EQ(api->notebook().public_state()["settings"].as_object().at("startup_enabled"), false);
}

TEST_F(DesktopApiTest, UnknownCallsFailClearly) {
  auto api = start_with({});
  EXPECT_EQ(dispatch(*api, "get_state", {}).as_object().at("schema_version"), 2);
  // Internal names and bind_window cannot be reached through dispatch. Each one throws UserError
  // with the call's name appended.
  for (const char* name : {"_save", "_public_state", "bind_window", "no_such_call"}) {
    try {
      dispatch(*api, name, {});
      ADD_FAILURE() << name << " was callable";
    } catch (const UserError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("未知的桥接调用：") + name);
    }
  }
}

TEST_F(DesktopApiTest, BridgeProbeIsLogged) {
  auto api = start_with({});
  api->log_bridge_state();  // unbound: nothing happens
  auto window = std::make_shared<quillmoor::testing::TestWindow>();
  // The script answer is a JSON-encoded string, and the probe logs its decoded text as it stands.
  window->answer_scripts_with([] {
    return core::to_json_compact(
        json::value(R"({"quillmoor":"object","api":"object","getState":"function"})"));
  });
  api->bind_window(window);
  api->log_bridge_state();
  // A throwing script is logged as an inspection failure carrying the exception's message.
  window->answer_scripts_with([]() -> std::string { throw std::runtime_error("page not ready"); });
  api->log_bridge_state();
  std::string log = read_text(locations_.log_file);
  // find equal to rfind means the state line was logged once: the unbound probe logged nothing and
  // the failing one logged a different line.
  EXPECT_EQ(log.find("Frontend bridge state:"), log.rfind("Frontend bridge state:"));
  EXPECT_NE(log.find("] Frontend bridge state: "
                     R"({"quillmoor":"object","api":"object","getState":"function"})"
                     "\n"),
            std::string::npos);
  EXPECT_NE(log.find("] Frontend bridge inspection failed: page not ready\n"), std::string::npos);
}

TEST(ReleaseMetadata, FieldsFallBackOneByOne) {
  using platform::load_release_metadata;
  using platform::ReleaseMetadata;
  quillmoor::testing::TempDir tmp;
  struct Case {
    std::string file;
    ReleaseMetadata want;
  };
  // These values are used for every field the file does not supply.
  const ReleaseMetadata fallback{"Quillmoor记事本", "1.0.0", "2026-07-31", "stable"};
  for (const Case& c : {
           // A version alone overrides only the version. An empty version and a non-string name
           // fall back, while the channel applies. A numeric version becomes its text. A root that
           // is not an object, a leading byte-order mark or broken JSON gives every fallback.
           Case{R"({"version": "1.0.2"})", {"Quillmoor记事本", "1.0.2", "2026-07-31", "stable"}},
           Case{R"({"version": "", "channel": "beta", "name": 0})",
                {"Quillmoor记事本", "1.0.0", "2026-07-31", "beta"}},
           Case{R"({"version": 3})", {"Quillmoor记事本", "3", "2026-07-31", "stable"}},
           Case{R"(["1.0.2"])", fallback},
           Case{"\xEF\xBB\xBF{\"version\": \"9\"}", fallback},
           Case{"{", fallback},
       }) {
    write_text(tmp.path() / "version.json", c.file);
    ReleaseMetadata got = load_release_metadata(tmp.path() / "version.json");
    EXPECT_EQ(std::tie(got.name, got.version, got.release_date, got.channel),
              std::tie(c.want.name, c.want.version, c.want.release_date, c.want.channel))
        << c.file;
  }
  // A missing file falls back too.
  ReleaseMetadata missing = load_release_metadata(tmp.path() / "none.json");
  EXPECT_EQ(missing.version, "1.0.0");
}

}  // namespace
}  // namespace quillmoor::bridge
