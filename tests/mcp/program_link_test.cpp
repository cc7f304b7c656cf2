// How the MCP server reaches the notebook: through the program that has it open,
// or by opening it for one call when none has, never both at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/desktop_api.h"
#include "core/log.h"
#include "core/messages.h"
#include "mcp/program_link.h"
#include "platform/data_folder_lock.h"
#include "shell/control_socket.h"
#include "support/test_support.h"

namespace quillmoor::mcp {
namespace {

using quillmoor::testing::js;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

// The program with the notebook open and its control socket listening.
struct RunningProgram {
  explicit RunningProgram(const platform::Locations& locations)
      : lock(platform::DataFolderLock::acquire(locations.user_data_root)),
        api(std::make_unique<bridge::DesktopApi>(locations)) {
    socket.emplace(*api, *shell::control_socket_path(locations.user_data_root));
  }
  std::optional<platform::DataFolderLock> lock;
  std::unique_ptr<bridge::DesktopApi> api;
  std::optional<shell::ControlSocket> socket;  // ends before the api
};

class ProgramLinkTest : public quillmoor::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    fs::create_directories(root() / "run");
    setenv("XDG_RUNTIME_DIR", (root() / "run").c_str(), 1);
    locations_ = platform::resolve_locations(root() / "app");
    core::set_log_file(locations_.log_file);
  }
  void TearDown() override { core::set_log_file({}); }

  // Without patience a held data folder is refused at once, so a call that
  // succeeds while the program holds it went through the program.
  NotebookLink link() { return NotebookLink(locations_, milliseconds(0)); }

  static json::array task(std::string_view text) {
    return json::array{json::object{{"text", text}}};
  }
  // The texts of the tasks in the notebook file.
  std::vector<std::string> saved_tasks() const {
    json::value document = js(quillmoor::testing::read_text(locations_.data_file));
    std::vector<std::string> texts;
    for (const json::value& todo : document.as_object()["todos"].as_array()) {
      texts.emplace_back(todo.as_object().at("text").as_string());
    }
    return texts;
  }
  static std::string failure_of(NotebookLink& link, std::string_view name, json::array args) {
    try {
      link.call(name, std::move(args));
    } catch (const ProgramFailure& failure) {
      return failure.what();
    }
    return "";
  }

  platform::Locations locations_;
};

TEST_F(ProgramLinkTest, CallsAreAnsweredAlikeWithAndWithoutTheProgram) {
  for (bool running : {false, true}) {
    std::optional<RunningProgram> program;
    if (running) program.emplace(locations_);
    NotebookLink notebook = link();
    json::value state = notebook.call("add_todo", task(running ? "经由程序" : "在这里打开"));
    EXPECT_TRUE(state.is_object() && state.as_object().contains("todos")) << running;
    EXPECT_EQ(failure_of(notebook, "add_todo", task("")), messages::TASK_TEXT_EMPTY) << running;
  }
  EXPECT_EQ(saved_tasks(), (std::vector<std::string>{"在这里打开", "经由程序"}));
  // Nothing holds the data folder once the calls are done.
  EXPECT_TRUE(platform::DataFolderLock::acquire(locations_.user_data_root));
}

TEST_F(ProgramLinkTest, EachCallGoesWhereTheNotebookIsOpenNow) {
  NotebookLink notebook = link();
  notebook.call("add_todo", task("一"));  // no program: opened here
  auto program = std::make_optional<RunningProgram>(locations_);
  notebook.call("add_todo", task("二"));  // through the program started since
  program.reset();
  notebook.call("add_todo", task("三"));  // its connection ended: opened here again
  program.emplace(locations_);
  notebook.call("add_todo", task("四"));  // a program started again
  EXPECT_EQ(saved_tasks(), (std::vector<std::string>{"一", "二", "三", "四"}));
}

TEST_F(ProgramLinkTest, AFolderHeldByAProgramThatDoesNotAnswerIsReported) {
  auto held = platform::DataFolderLock::acquire(locations_.user_data_root);
  ASSERT_TRUE(held);
  NotebookLink notebook = link();
  EXPECT_EQ(failure_of(notebook, "get_state_version", {}),
            "数据目录正在被另一个 Quillmoor记事本 使用（进程 " + std::to_string(::getpid()) +
                "），但它没有应答");
}

}  // namespace
}  // namespace quillmoor::mcp
