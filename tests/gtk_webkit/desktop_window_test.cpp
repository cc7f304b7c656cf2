// The real window on a private X server (Xvfb with a window manager, started
// here): the page's bridge, window control through the page, developer mode.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/desktop_api.h"
#include "core/files.h"
#include "core/json.h"
#include "shell/gtk_webkit_window.h"
#include "shell/webview_options.h"
#include "support/child_process.h"
#include "support/test_support.h"

// GTK and WebKit keep caches alive until exit by design; under LeakSanitizer
// they would drown any real finding, so this program skips the exit check.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace quillmoor::shell {
namespace {

using quillmoor::testing::ChildProcess;
using quillmoor::testing::exited;
using quillmoor::testing::find_program;
using quillmoor::testing::read_text;
using quillmoor::testing::SpawnOptions;
using quillmoor::testing::Stream;
using quillmoor::testing::wait_until;
using quillmoor::testing::write_text;
namespace fs = std::filesystem;

// One X server with a window manager for the whole test program.
class XvfbDisplay : public ::testing::Environment {
 public:
  // Runs once before any test, in an order that matters: both programs are found, the X server is
  // started and its display number read, the environment GTK and WebKit read is exported, and the
  // window manager is started and awaited. Only then is GTK initialised in this process, so it
  // connects to that display.
  void SetUp() override {
    ASSERT_TRUE(find_program("Xvfb")) << "Xvfb is not installed (the xvfb package)";
    ASSERT_TRUE(find_program("openbox")) << "openbox is not installed";
    // The server picks a free display and writes its number on its output.
    xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                           "1600x1000x24", "-nolisten", "tcp"},
                  SpawnOptions().out(Stream::pipe()).err(Stream::null()));
    // With -displayfd 1 the server writes its chosen number to standard output, which is the pipe.
    // A missing or empty line means it ended before choosing one.
    std::optional<std::string> number = xvfb_->read_line();
    ASSERT_TRUE(number && !number->empty()) << "Xvfb did not start";
    std::string display = ":" + *number;
    // Set before gtk_init_check and before any child starts, so this process and every program
    // spawned later reach this display; the final 1 overwrites any value already set.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    // Set only when the tests run as the superuser.
    if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    // The same for the program under test in a sanitizer build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Keeps any options already given and appends the leak switch: with none set, the value
    // becomes ":detect_leaks=0"; with "a=1", it becomes "a=1:detect_leaks=0".
    setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(),
           1);

    // openbox runs the --startup command once it is up, so the marker file's appearance is the
    // readiness signal polled below.
    fs::path wm_ready = dir_.path() / "wm-ready";
    wm_.emplace(std::vector<std::string>{"openbox", "--sm-disable", "--startup",
                                         "touch " + wm_ready.string()},
                SpawnOptions().out(Stream::file(dir_.path() / "openbox.log")).err_to_out());
    ASSERT_TRUE(wait_until([&] { return fs::exists(wm_ready); }))
        << "the window manager did not start: " << read_text(dir_.path() / "openbox.log");
    // Must follow the setenv calls above, because GTK reads DISPLAY and GDK_BACKEND here; the
    // in-process window tests below rely on this initialisation.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  // Stops the window manager before the X server it is attached to. Each child is signalled only
  // if SetUp got far enough to start it and it still runs, then it is reaped.
  void TearDown() override {
    for (std::optional<ChildProcess>* child : {&wm_, &xvfb_}) {
      if (*child && (*child)->running()) {
        (*child)->signal(SIGTERM);
        (*child)->wait();
      }
    }
  }

 private:
  quillmoor::testing::TempDir dir_;
  // Left empty until SetUp starts each, which is how TearDown tells which ones exist.
  std::optional<ChildProcess> xvfb_, wm_;
};

::testing::Environment* const display = ::testing::AddGlobalTestEnvironment(new XvfbDisplay);

// Gives each test an app folder whose web client is a link to a checked-in test page, and resolves
// the file locations the program derives from that folder.
class DesktopWindowTest : public quillmoor::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    // The program loads its page from dist/client under the app folder; the link makes it load the
    // test page instead.
    fs::create_directories(app_dir() / "ai-workspace-ui" / "dist");
    fs::create_symlink(fs::path(QUILLMOOR_SOURCE_DIR) / "tests" / "gtk_webkit" / "page",
                       app_dir() / "ai-workspace-ui" / "dist" / "client");
    // Resolved after the folder exists; data_file, log_file and startup_shortcut used by the tests
    // all come from here.
    locations_ = platform::resolve_locations(app_dir());
  }
  // The inspector test sets this process-wide variable; clearing it keeps the value from reaching
  // programs in later tests.
  void TearDown() override { unsetenv("QUILLMOOR_DEBUG"); }
  fs::path app_dir() const { return root() / "app"; }

  // The page's findings, once it has saved them in the memo.
  std::optional<json::object> memo_report() const {
    // The memo is a string inside the data file's JSON and itself holds JSON, so it is parsed
    // twice. Every missing or malformed stage yields nullopt instead of failing, so wait_until can
    // poll this before the page has written anything.
    std::optional<std::string> text = core::try_read_file(locations_.data_file);
    if (!text) return std::nullopt;
    std::optional<json::value> notes = core::parse_json(*text);
    if (!notes || !notes->is_object() || !notes->as_object().contains("memo")) return std::nullopt;
    const json::value& memo = notes->as_object().at("memo");
    if (!memo.is_string() || memo.get_string().empty()) return std::nullopt;
    std::optional<json::value> report = core::parse_json(memo.get_string());
    if (!report || !report->is_object()) return std::nullopt;
    return report->as_object();
  }

  platform::Locations locations_;
  // Set only by the tests that launch the program binary; the window tests that build windows in
  // this process leave it empty.
  std::optional<ChildProcess> program_;
};

// Grabs the whole root window, meaning everything on the X screen, and writes it as a PNG,
// creating the folder first.
void save_screenshot(const fs::path& target) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  // ASSERT in a void helper returns early on a null grab, skipping both the save and the unref.
  ASSERT_NE(shot, nullptr);
  fs::create_directories(target.parent_path());
  EXPECT_TRUE(gdk_pixbuf_save(shot, target.c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
}

// The page drives the real bridge and window, then writes its findings into the memo. It holds its
// last steps until the startup shortcut file is written.
TEST_F(DesktopWindowTest, PageDrivesTheWindowThroughTheBridge) {
  // A stand-in browser that notes each address the desktop hands it.
  const fs::path opened = root() / "opened.txt";
  const fs::path browser = root() / "fake-browser.sh";
  // The script appends its first argument to opened.txt, one line per address opened.
  write_text(browser, "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
  fs::permissions(browser, fs::perms::owner_all);
  // A desktop entry plus a mimeapps.list entry make the script the default handler for http and
  // https links.
  write_text(root() / "xdg-data" / "applications" / "fake-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + browser.string() +
                 " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n");
  write_text(root() / "xdg-config" / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n"
             "x-scheme-handler/http=fake-browser.desktop\n");

  // Launches the built binary on the app folder; its output goes to program.log, which is printed
  // on each failure.
  program_.emplace(std::vector<std::string>{QUILLMOOR_BINARY, "--app-dir", app_dir().string()},
                   SpawnOptions().out(Stream::file(root() / "program.log")).err_to_out());
  std::optional<json::object> report;
  // The assignment inside the predicate keeps the report that ended the wait, so no second read is
  // needed below.
  ASSERT_TRUE(wait_until([&] { return (report = memo_report()).has_value(); }))
      << read_text(root() / "program.log");

  // Compared as one whole JSON value, so an extra or missing key also fails. maximizedSize matches
  // the 1600x1000 screen given to Xvfb, and afterClamp equals restoredSize, 760 by 560.
  EXPECT_EQ(json::value(*report), json::parse(R"({
    "concurrent": 20, "failure": "任务不存在", "unknownCall": "undefined",
    "resized": true, "resizedSeen": true,
    "clamped": true, "clampedSeen": true, "afterClamp": [760, 560],
    "maximize": true, "maximizedSeen": true, "maximizedSize": [1600, 1000],
    "restore": false, "restoredSeen": true, "restoredSize": [760, 560],
    "badAction": false})"));

  // The link went to the browser; the page stays and finishes below.
  auto opened_lines = [&] { return fs::exists(opened) ? read_text(opened) : std::string(); };
  // An exact match including one trailing newline, so a second open or a different address fails.
  EXPECT_TRUE(wait_until([&] { return opened_lines() == "https://example.invalid/clicked\n"; }))
      << opened_lines();

  // Taken before the page is released, while the window is still on screen.
  save_screenshot(fs::path(QUILLMOOR_BUILD_DIR) / "artifacts" / "desktop_window.png");
  // minimize is read only after the program exits, because the page records it in the steps this
  // file releases.
  write_text(locations_.startup_shortcut, "go ahead");  // lets the page finish
  EXPECT_EQ(program_->wait(), exited(0)) << read_text(root() / "program.log");
  EXPECT_EQ(memo_report()->at("minimize"), true);

  // Each line is matched from its closing bracket, so whatever prefix the log puts before it does
  // not matter.
  std::string log = read_text(locations_.log_file);
  EXPECT_NE(log.find("] Desktop window created\n"), std::string::npos);
  // The page must have seen the bridge object, its api object and a getState function, with
  // exactly these types.
  EXPECT_NE(log.find("] Frontend bridge state: "
                     R"({"quillmoor":"object","api":"object","getState":"function"})"
                     "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] Desktop event loop exited\n"), std::string::npos);
}

// The window is one per session: a second start on the same data folder brings the
// first to the front through the session bus and ends at once, changing nothing.
TEST_F(DesktopWindowTest, ASecondStartBringsTheFirstWindowForward) {
  // The first program must hold the session before the second starts. The second must end by
  // itself without touching the data file, and the first must log that it was brought forward.
  ASSERT_TRUE(find_program("dbus-daemon")) << "dbus-daemon is not installed (the dbus package)";
  // A session bus private to this test; --print-address=1 writes its address to the pipe, which is
  // read once below.
  ChildProcess bus(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
      SpawnOptions().out(Stream::pipe()).err(Stream::null()));
  std::optional<std::string> address = bus.read_line();
  ASSERT_TRUE(address && !address->empty()) << "dbus-daemon did not start";
  // Exported before either program starts, so both talk over this bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);

  const std::vector<std::string> command{QUILLMOOR_BINARY, "--app-dir", app_dir().string()};
  program_.emplace(command, SpawnOptions().out(Stream::file(root() / "program.log")).err_to_out());
  // A memo report means the first program's page is running, so its window exists before the
  // second start.
  ASSERT_TRUE(wait_until([&] { return memo_report().has_value(); }))
      << read_text(root() / "program.log");
  // Snapshot used below to show that the second start changed nothing in the data file.
  const std::string saved = read_text(locations_.data_file);

  ChildProcess second(command,
                      SpawnOptions().out(Stream::file(root() / "second.log")).err_to_out());
  // Exit status 0 without the shortcut file being written shows that the second start ends at
  // once.
  EXPECT_EQ(second.wait(), exited(0)) << read_text(root() / "second.log");
  // The first program writes this line, possibly after the second has already exited, so it is
  // polled.
  EXPECT_TRUE(wait_until([&] {
    return read_text(locations_.log_file)
               .find("] Window brought to the front by a second start\n") != std::string::npos;
  })) << read_text(locations_.log_file);
  EXPECT_EQ(read_text(locations_.data_file), saved);

  write_text(locations_.startup_shortcut, "go ahead");  // lets the page finish
  EXPECT_EQ(program_->wait(), exited(0)) << read_text(root() / "program.log");
  // Cleared before the bus stops, so later tests do not inherit an address that no longer answers.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  bus.signal(SIGTERM);
  bus.wait();
}

// A stand-in desktop notification server on a private session bus: it keeps each
// Notify it is sent and can say that one of its buttons was pressed.
class FakeNotificationServer {
 public:
  // One recorded Notify call: the id returned to the caller, the summary, and the flat action
  // list.
  struct Sent {
    std::uint32_t id = 0;
    std::string summary;
    std::vector<std::string> actions;  // key, label, key, label…
  };

  // Connects to the given bus as a client, serves the interface at the notifications path, then
  // asks the bus for the well-known name. ready() is true only if that request got a reply; any
  // failure leaves it false instead of throwing.
  explicit FakeNotificationServer(const std::string& address) {
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // Every later step needs the connection, so without one the object stays not ready.
    if (bus_ == nullptr) return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    // Static, so it outlives this constructor while the connection keeps a pointer to it. Only
    // method calls are handled; property get and set are null.
    static const GDBusInterfaceVTable vtable{
        &FakeNotificationServer::on_call, nullptr, nullptr, {}};
    // this is handed to on_call as its data, so the server object must outlive the registration.
    g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", node->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // Flags 0 asks for the name with no replacement options; -1 selects the default timeout.
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned != nullptr) {
      owned_ = true;
      g_variant_unref(owned);
    }
  }
  ~FakeNotificationServer() {
    if (bus_ != nullptr) g_object_unref(bus_);
  }
  bool ready() const { return owned_; }
  // Serves what the bus has brought so far.
  void serve() {
    // Runs non-blocking iterations of the default context until one dispatches nothing. on_call is
    // invoked from here, so sent_ grows only during serve().
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  const std::vector<Sent>& sent() const { return sent_; }
  // Emits ActionInvoked with the notification id and action key, with no destination, and flushes
  // so the signal has left before the test polls for its effect.
  void press(std::uint32_t id, const std::string& key) {
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, key.c_str()), nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  // on_call reads only two of the Notify inputs: the fourth string as the summary and the string
  // array as the actions.
  static constexpr const char* kInterface = R"(<node>
    <interface name="org.freedesktop.Notifications">
      <method name="Notify">
        <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
        <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
        <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
        <arg type="u" direction="out"/>
      </method>
      <method name="GetCapabilities"><arg type="as" direction="out"/></method>
      <method name="GetServerInformation">
        <arg type="s" direction="out"/><arg type="s" direction="out"/>
        <arg type="s" direction="out"/><arg type="s" direction="out"/>
      </method>
      <method name="CloseNotification"><arg type="u" direction="in"/></method>
      <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
      <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    </interface></node>)";

  // Dispatches on the method name alone. Notify records the call and returns its position plus
  // one, so ids run 1, 2, 3 in call order; with two calls kept, the next gets 3.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<FakeNotificationServer*>(data);
    const std::string name = method;
    if (name == "Notify") {
      Sent sent;
      sent.id = static_cast<std::uint32_t>(self->sent_.size() + 1);
      const gchar* summary = nullptr;
      GVariantIter* actions = nullptr;
      // The & forms borrow strings from parameters without copying them, and nullptr skips a
      // field; the actions iterator is allocated here and freed below.
      g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", nullptr, nullptr, nullptr, &summary,
                    nullptr, &actions, nullptr, nullptr);
      sent.summary = summary;
      const gchar* action = nullptr;
      while (g_variant_iter_loop(actions, "&s", &action)) sent.actions.emplace_back(action);
      g_variant_iter_free(actions);
      self->sent_.push_back(sent);
      // This id is what a test later passes to press(), which is why it follows the sent_ order.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", sent.id));
    } else if (name == "GetCapabilities") {
      const gchar* capabilities[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else {
      // CloseNotification, and any method not named above, get an empty reply.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GDBusConnection* bus_ = nullptr;
  bool owned_ = false;
  std::vector<Sent> sent_;
};

// A task's reminder reaches the desktop with 完成 and 稍后提醒, and pressing one hands
// the page what to do with which task.
TEST_F(DesktopWindowTest, AReminderNotificationsButtonsReachThePage) {
  // Waits for the first Notify and checks its summary and buttons. Then it presses one key per new
  // notification and checks that the page's action list grows by one each time.
  ASSERT_TRUE(find_program("dbus-daemon")) << "dbus-daemon is not installed (the dbus package)";
  ChildProcess bus(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
      SpawnOptions().out(Stream::pipe()).err(Stream::null()));
  std::optional<std::string> address = bus.read_line();
  ASSERT_TRUE(address && !address->empty()) << "dbus-daemon did not start";
  setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  FakeNotificationServer server(*address);
  ASSERT_TRUE(server.ready());

  // Replaces the fixture's page link with the reminder page before the program starts.
  const fs::path client = app_dir() / "ai-workspace-ui" / "dist" / "client";
  fs::remove(client);
  fs::create_symlink(fs::path(QUILLMOOR_SOURCE_DIR) / "tests" / "gtk_webkit" / "reminder_page",
                     client);
  program_.emplace(std::vector<std::string>{QUILLMOOR_BINARY, "--app-dir", app_dir().string()},
                   SpawnOptions().out(Stream::file(root() / "program.log")).err_to_out());
  // serve() runs inside the predicate because nothing else pumps the bus; without it, Notify calls
  // would never be answered or recorded.
  ASSERT_TRUE(wait_until([&] {
    server.serve();
    return !server.sent().empty();
  })) << read_text(root() / "program.log");

  const FakeNotificationServer::Sent sent = server.sent().front();
  EXPECT_EQ(sent.summary, "任务提醒：写周报");
  std::map<std::string, std::string> key_of;  // label → key
  // Actions come as key, label pairs, so the map is keyed by label and each key is found by its
  // shown text. For {"k1","完成","k2","稍后提醒"}, 完成 maps to k1; an odd trailing entry fails i + 1 <
  // size and is skipped.
  for (std::size_t i = 0; i + 1 < sent.actions.size(); i += 2) {
    key_of[sent.actions[i + 1]] = sent.actions[i];
  }
  ASSERT_TRUE(key_of.contains("完成") && key_of.contains("稍后提醒"))
      << ::testing::PrintToString(sent.actions);
  ASSERT_TRUE(wait_until([&] {
    std::optional<json::object> report = memo_report();
    return report && report->contains("notified");
  }));
  EXPECT_EQ(memo_report()->at("notified"), json::parse(R"({"shown": true})"));

  // A pressed notification is gone; the page asks again after each, so each of
  // its three ways is pressed on a notification of its own.
  const std::vector<std::string> keys{key_of["完成"], key_of["稍后提醒"], "default"};
  // Notification i appears only after the page asks again following press i - 1, so the loop first
  // waits until sent() holds more than i entries.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(wait_until([&] {
      server.serve();
      return server.sent().size() > i;
    })) << i;
    server.press(server.sent()[i].id, keys[i]);
    EXPECT_TRUE(wait_until([&] {
      server.serve();
      std::optional<json::object> report = memo_report();
      // The count must be exactly i + 1, so each press must add one action and no more.
      return report && report->at("actions").as_array().size() == i + 1;
    })) << i
        << " " << json::serialize(memo_report().value_or(json::object()));
  }
  // The order follows the keys pressed, and all three actions name task t1.
  EXPECT_EQ(memo_report()->at("actions"), json::parse(R"([
    {"action": "complete", "id": "t1"}, {"action": "snooze", "id": "t1"},
    {"action": "open", "id": "t1"}])"));

  write_text(locations_.startup_shortcut, "go ahead");  // lets the page close the window
  EXPECT_EQ(program_->wait(), exited(0)) << read_text(root() / "program.log");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  bus.signal(SIGTERM);
  bus.wait();
}

// The window opens with the stored always-on-top in effect, as the window
// manager sees it; one stored off opens at the same time and stays ordinary.
TEST_F(DesktopWindowTest, StoredOnTopIsInEffectWhenTheWindowOpens) {
  // Builds a window in this process over its own data folder, which holds only the always_on_top
  // setting, binds it to a DesktopApi over those locations, and shows it. The transport answers
  // every call with null and runs posted tasks at once on the caller.
  auto open_with = [&](bool on_top, const char* folder) {
    platform::Locations where = platform::resolve_locations(app_dir());
    where.data_file = root() / folder / "notes.json";
    where.backup_dir = root() / folder / "backups";
    fs::create_directories(where.data_file.parent_path());
    write_text(where.data_file,
               on_top ? R"({"always_on_top": true})" : R"({"always_on_top": false})");
    auto api = std::make_shared<bridge::DesktopApi>(where);
    auto window = std::make_shared<gtk::GtkWebkitWindow>(
        main_window_options(where), webview_start_options(where),
        BridgeTransport([](const std::string&, const json::array&) { return json::value(); },
                        [](std::function<void()> task) { task(); }, api->workers()),
        std::vector<std::string>{});
    api->bind_window(window);
    gtk_widget_show_all(GTK_WIDGET(window->gtk_window()));
    // Both are returned, so the API the window is bound to lives as long as the window does in
    // this test.
    return std::pair{api, window};
  };
  // Drains pending GTK events first so the window manager's state change has reached GDK, then
  // reads the ABOVE bit. The result is false while the window has no native window yet.
  auto above = [](const std::shared_ptr<gtk::GtkWebkitWindow>& window) {
    while (gtk_events_pending()) gtk_main_iteration();
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->gtk_window()));
    return native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ABOVE) != 0;
  };
  // Both windows open before either is checked, so the off window has had the same time to be
  // raised.
  auto [api_on, on] = open_with(true, "on");
  auto [api_off, off] = open_with(false, "off");
  EXPECT_TRUE(wait_until([&] { return above(on); }));
  // Checked once, after the on window is already above.
  EXPECT_FALSE(above(off));
  // Destroys both windows and drains the events, so they are gone before the next test.
  gtk_widget_destroy(GTK_WIDGET(on->gtk_window()));
  gtk_widget_destroy(GTK_WIDGET(off->gtk_window()));
  while (gtk_events_pending()) gtk_main_iteration();
}

// Only the exact value 1 turns developer extras on; "true" and "0" both leave them off. Each value
// also checks the title and the undecorated window.
TEST_F(DesktopWindowTest, InspectorOnlyWhenDebugIsExactlyOne) {
  core::WorkerPool workers(1, 0);
  for (auto [value, want] : {std::pair{"1", true}, {"true", false}, {"0", false}}) {
    // Each window is built after its value is set, and the fixture's TearDown clears the variable
    // afterwards.
    setenv("QUILLMOOR_DEBUG", value, 1);
    gtk::GtkWebkitWindow window(
        main_window_options(locations_), webview_start_options(locations_),
        BridgeTransport([](const std::string&, const json::array&) { return json::value(); },
                        [](std::function<void()> task) { task(); }, workers),
        {});
    EXPECT_EQ(window.developer_extras(), want) << value;
    EXPECT_STREQ(gtk_window_get_title(window.gtk_window()), "Quillmoor记事本");
    EXPECT_FALSE(gtk_window_get_decorated(window.gtk_window()));
  }
}

}  // namespace
}  // namespace quillmoor::shell
