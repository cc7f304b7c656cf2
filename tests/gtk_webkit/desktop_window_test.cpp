// The real window on a private X server (Xvfb with a window manager, started
// here): the page's bridge, window control through the page, developer mode.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/files.h"
#include "core/json.h"
#include "shell/gtk_webkit_window.h"
#include "shell/webview_options.h"
#include "support/test_support.h"

// GTK and WebKit keep caches alive until exit by design; under LeakSanitizer
// they would drown any real finding, so this program skips the exit check.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace quillmoor::shell {
namespace {

using namespace std::chrono_literals;
using quillmoor::testing::read_text;
using quillmoor::testing::write_text;
namespace fs = std::filesystem;

// Polls `done` until it holds or a generous deadline passes.
bool wait_for(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

pid_t spawn(const std::vector<std::string>& argv, const fs::path& output) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// One X server with a window manager for the whole test program.
class XvfbDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    fs::create_directories(dir_.path());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    xvfb_ = fork();
    if (xvfb_ == 0) {
      close(ready[0]);
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDERR_FILENO);
      std::string fd = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten",
             "tcp", nullptr);
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&wait, 1, 30000) > 0) {
      char buffer[16];
      ssize_t n = read(ready[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<std::size_t>(n));
    }
    close(ready[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start (is the xvfb package installed?)";
    std::string display = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    // The same for the program under test in a sanitizer build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(),
           1);

    fs::path wm_ready = dir_.path() / "wm-ready";
    wm_ = spawn({"openbox", "--sm-disable", "--startup", "touch " + wm_ready.string()},
                dir_.path() / "openbox.log");
    ASSERT_TRUE(wait_for([&] { return fs::exists(wm_ready); }))
        << "the window manager did not start (is openbox installed?)";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void TearDown() override {
    for (pid_t pid : {wm_, xvfb_}) {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }

 private:
  quillmoor::testing::TempDir dir_;
  pid_t xvfb_ = -1, wm_ = -1;
};

::testing::Environment* const display = ::testing::AddGlobalTestEnvironment(new XvfbDisplay);

class DesktopWindowTest : public quillmoor::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    fs::create_directories(app_dir() / "ai-workspace-ui" / "dist");
    fs::create_symlink(fs::path(QUILLMOOR_SOURCE_DIR) / "tests" / "gtk_webkit" / "page",
                       app_dir() / "ai-workspace-ui" / "dist" / "client");
    locations_ = platform::resolve_locations(app_dir());
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    unsetenv("QUILLMOOR_DEBUG");
  }
  fs::path app_dir() const { return root() / "app"; }

  // The page's findings, once it has saved them in the memo.
  std::optional<json::object> memo_report() const {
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

  int wait_for_exit() {
    int status = 0;
    bool ended = wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return -2;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  platform::Locations locations_;
  pid_t pid_ = -1;
};

void save_screenshot(const fs::path& target) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  ASSERT_NE(shot, nullptr);
  fs::create_directories(target.parent_path());
  EXPECT_TRUE(gdk_pixbuf_save(shot, target.c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
}

TEST_F(DesktopWindowTest, PageDrivesTheWindowThroughTheBridge) {
  pid_ = spawn({QUILLMOOR_BINARY, "--app-dir", app_dir().string()}, root() / "program.log");
  std::optional<json::object> report;
  ASSERT_TRUE(wait_for([&] { return (report = memo_report()).has_value(); }))
      << read_text(root() / "program.log");

  EXPECT_EQ(json::value(*report), json::parse(R"({
    "concurrent": 20, "failure": "任务不存在", "unknownCall": "undefined",
    "resized": true, "resizedSeen": true,
    "clamped": true, "clampedSeen": true, "afterClamp": [760, 560],
    "maximize": true, "maximizedSeen": true, "maximizedSize": [1600, 1000],
    "restore": false, "restoredSeen": true, "restoredSize": [760, 560],
    "badAction": false})"));

  save_screenshot(fs::path(QUILLMOOR_BUILD_DIR) / "artifacts" / "desktop_window.png");
  write_text(locations_.startup_shortcut, "go ahead");  // lets the page finish
  EXPECT_EQ(wait_for_exit(), 0) << read_text(root() / "program.log");
  EXPECT_EQ(memo_report()->at("minimize"), true);

  std::string log = read_text(locations_.log_file);
  EXPECT_NE(log.find("] Desktop window created\n"), std::string::npos);
  EXPECT_NE(log.find("] Frontend bridge state: "
                     R"({"quillmoor":"object","api":"object","getState":"function"})"
                     "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] Desktop event loop exited\n"), std::string::npos);
}

TEST_F(DesktopWindowTest, InspectorOnlyWhenDebugIsExactlyOne) {
  for (auto [value, want] : {std::pair{"1", true}, {"true", false}, {"0", false}}) {
    setenv("QUILLMOOR_DEBUG", value, 1);
    gtk::GtkWebkitWindow window(
        main_window_options(locations_), webview_start_options(locations_),
        BridgeTransport([](const std::string&, const json::array&) { return json::value(); },
                        [](std::function<void()> task) { task(); }),
        {});
    EXPECT_EQ(window.developer_extras(), want) << value;
    EXPECT_STREQ(gtk_window_get_title(window.gtk_window()), "Quillmoor记事本");
    EXPECT_FALSE(gtk_window_get_decorated(window.gtk_window()));
  }
}

}  // namespace
}  // namespace quillmoor::shell
