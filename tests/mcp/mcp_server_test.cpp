// The MCP server's side of the protocol, against a stand-in for the program: what
// each request is answered, in each protocol revision.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "mcp/json_rpc.h"
#include "mcp/mcp_server.h"
#include "support/test_support.h"

namespace quillmoor::mcp {
namespace {

using quillmoor::testing::js;

// The program's mcp_* calls answered from a table; a call missing there fails
// as a program failure names it.
class FakeProgram : public ProgramLink {
 public:
  // Records every call and its arguments before answering, so tests can check what was forwarded
  // or that nothing was. A name with no entry in answers throws ProgramFailure with a message
  // naming the call.
  json::value call(std::string_view name, json::array args) override {
    calls.push_back({std::string(name), args});
    auto found = answers.find(std::string(name));
    if (found == answers.end()) throw ProgramFailure("未知的调用：" + std::string(name));
    return found->second(args);
  }

  // Keyed by the program call name; each answer receives the call's arguments.
  std::map<std::string, std::function<json::value(const json::array&)>> answers;
  std::vector<std::pair<std::string, json::array>> calls;
};

// Builds a request with id 7, the id that error() assumes by default. params is pasted in raw, so
// request("ping") yields {"jsonrpc":"2.0","id":7,"method":"ping","params":{}}.
std::string request(std::string_view method, std::string_view params = "{}") {
  return R"({"jsonrpc":"2.0","id":7,"method":")" + std::string(method) + R"(","params":)" +
         std::string(params) + "}";
}

class McpServerTest : public ::testing::Test {
 protected:
  // The answer to `line`, read back; null when the server gave none.
  json::value ask(std::string_view line) {
    // nullopt means the server answers nothing to this line.
    std::optional<std::string> answer = server_.answer(line);
    if (!answer) return nullptr;
    // Each answer must be a single line, since every message is written on one line of output.
    EXPECT_EQ(answer->find('\n'), std::string::npos) << *answer;
    return js(*answer);
  }
  // Returns the result member, recording a failure when the answer is not an object carrying
  // result.
  json::value result_of(std::string_view method, std::string_view params = "{}") {
    json::value answer = ask(request(method, params));
    EXPECT_TRUE(answer.is_object() && answer.get_object().contains("result")) << answer;
    return answer.is_object() ? answer.get_object()["result"] : json::value();
  }
  // Only the revision the server settles on matters to later calls on the same server_, so the
  // result is discarded.
  void initialize(std::string_view revision) {
    result_of("initialize",
              R"({"protocolVersion":")" + std::string(revision) +
                  R"(","capabilities":{},"clientInfo":{"name":"test","version":"1"}})");
  }
  // Builds the expected error answer. The id defaults to the 7 used by request(); tests pass
  // nullptr where the server could not read an id.
  static json::value error(int code, std::string_view message, json::value id = 7) {
    return json::object{{"jsonrpc", "2.0"},
                        {"id", id},
                        {"error", json::object{{"code", code}, {"message", message}}}};
  }

  // Declared before server_, so it is constructed first and already exists when server_ receives
  // it.
  FakeProgram program_;
  McpServer server_{program_, "0.1.0"};
};

// Known revisions are answered as asked, while an unknown one such as 2099-01-01, or an empty one,
// gets the latest. initialize never reaches the program.
TEST_F(McpServerTest, InitializeAnswersTheRevisionItSpeaks) {
  struct Case {
    const char* asked;
    const char* answered;
  };
  for (const Case& c : {Case{"2025-06-18", "2025-06-18"}, Case{"2025-03-26", "2025-03-26"},
                        Case{"2024-11-05", "2024-11-05"}, Case{"2099-01-01", "2025-06-18"},
                        Case{"", "2025-06-18"}}) {
    json::object result = result_of("initialize", R"({"protocolVersion":")" + std::string(c.asked) +
                                                      R"(","capabilities":{}})")
                              .as_object();
    json::object server_info{{"name", "quillmoor"}, {"version", "0.1.0"}};
    // The title appears in serverInfo only when the answered revision is LATEST_REVISION.
    if (c.answered == std::string(LATEST_REVISION)) server_info["title"] = "Quillmoor记事本";
    EXPECT_EQ(result["protocolVersion"], c.answered) << c.asked;
    EXPECT_EQ(result["serverInfo"], server_info) << c.asked;
    EXPECT_EQ(result["capabilities"], js(R"({"tools":{"listChanged":false},"resources":{}})"));
    const std::string instructions(result["instructions"].as_string());
    EXPECT_NE(instructions.find("工作记事本"), std::string::npos) << instructions;
    EXPECT_NE(instructions.find("undo"), std::string::npos) << instructions;
  }
  EXPECT_TRUE(program_.calls.empty());
}

// The id is echoed once it has been read as valid. null is used when the line is not JSON, is a
// batch or a non-object, or carries an invalid id. No refusal reaches the program.
TEST_F(McpServerTest, LinesThatAreNoRequestAreRefused) {
  struct Case {
    std::string line;
    json::value answer;
  };
  for (const Case& c : {
           Case{"{not json", error(PARSE_ERROR, "Parse error: the line is not JSON", nullptr)},
           Case{R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
                error(INVALID_REQUEST, "Invalid request: batches are not supported", nullptr)},
           Case{"42",
                error(INVALID_REQUEST, "Invalid request: a message is a JSON object", nullptr)},
           Case{R"({"id":7,"method":"ping"})",
                error(INVALID_REQUEST, "Invalid request: jsonrpc must be \"2.0\"")},
           Case{R"({"jsonrpc":"2.0","id":7,"method":3})",
                error(INVALID_REQUEST, "Invalid request: method must be a string")},
           Case{R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
                error(INVALID_REQUEST, "Invalid request: id must be a string or an integer",
                      nullptr)},
           Case{R"({"jsonrpc":"2.0","id":7,"method":"ping","params":[1]})",
                error(INVALID_PARAMS, "Invalid params: params must be an object")},
           Case{request("prompts/list"), error(METHOD_NOT_FOUND, "Method not found: prompts/list")},
           Case{request("tools/call", R"({"arguments":{}})"),
                error(INVALID_PARAMS, "Invalid params: name must be a string")},
           Case{request("tools/call", R"({"name":"get_memo","arguments":[]})"),
                error(INVALID_PARAMS, "Invalid params: arguments must be an object")},
           Case{request("resources/read"),
                error(INVALID_PARAMS, "Invalid params: uri must be a string")},
       }) {
    EXPECT_EQ(ask(c.line), c.answer) << c.line;
  }
  EXPECT_TRUE(program_.calls.empty());
}

TEST_F(McpServerTest, PingAnswersAnEmptyResultUnderItsOwnId) {
  EXPECT_EQ(ask(R"({"jsonrpc":"2.0","id":"abc","method":"ping"})"),
            js(R"({"jsonrpc":"2.0","id":"abc","result":{}})"));
}

// A message without an id is a notification, even one naming a tool call or carrying bad params,
// and a message with result is a response. Neither is answered, and a blank line is ignored.
TEST_F(McpServerTest, NotificationsAndAnswersGetNoAnswer) {
  for (const char* line : {
           R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
           R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})",
           R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"add_task"}})",
           R"({"jsonrpc":"2.0","method":"no/such/method","params":[1]})",
           R"({"jsonrpc":"2.0","id":1,"result":{}})",
           "   ",
       }) {
    EXPECT_EQ(server_.answer(line), std::nullopt) << line;
  }
  EXPECT_TRUE(program_.calls.empty());
}

// A tool, a tool result and a resource as the program gives them, in the latest shape.
constexpr const char* kTool = R"({"name":"add_task","title":"添加任务","description":"d",
  "inputSchema":{"type":"object"},"outputSchema":{"type":"object"},
  "annotations":{"readOnlyHint":false}})";
// Holds a resource_link, an audio item and structuredContent, each of which some older revision
// cannot express.
constexpr const char* kResult = R"({"content":[{"type":"text","text":"已添加"},
  {"type":"resource_link","uri":"quillmoor://tasks/open","name":"open"},
  {"type":"audio","data":"AA==","mimeType":"audio/wav"}],
  "structuredContent":{"undo_token":"u1"},"isError":false})";
constexpr const char* kResource =
    R"({"uri":"quillmoor://report/today","name":"today","title":"今日日报","mimeType":"text/plain"})";

// The same program answers are reshaped per revision, and before initialize the latest shape is
// used. For 2025-03-26 the title moves into annotations, the resource_link is dropped, and
// structuredContent becomes an extra text item. For 2024-11-05 the annotations, audio and resource
// title are dropped too. permission is never passed on.
TEST_F(McpServerTest, AnswersLeaveOutWhatTheRevisionLacks) {
  program_.answers["mcp_list_tools"] = [](const json::array&) {
    return json::object{{"tools", json::array{js(kTool)}}, {"permission", "write"}};
  };
  program_.answers["mcp_call_tool"] = [](const json::array&) {
    return json::object{{"result", js(kResult)}};
  };
  program_.answers["mcp_list_resources"] = [](const json::array&) {
    return json::object{{"resources", json::array{js(kResource)}}};
  };
  struct Case {
    const char* revision;  // nullptr: asked before initialize
    const char* tool;
    const char* result;
    const char* resource;
  };
  for (const Case& c : {
           Case{nullptr, kTool, kResult, kResource},
           Case{"2025-06-18", kTool, kResult, kResource},
           Case{"2025-03-26",
                R"({"name":"add_task","description":"d","inputSchema":{"type":"object"},
                   "annotations":{"readOnlyHint":false,"title":"添加任务"}})",
                R"({"content":[{"type":"text","text":"已添加"},
                   {"type":"audio","data":"AA==","mimeType":"audio/wav"},
                   {"type":"text","text":"{\"undo_token\":\"u1\"}"}],"isError":false})",
                R"({"uri":"quillmoor://report/today","name":"today","mimeType":"text/plain"})"},
           Case{"2024-11-05",
                R"({"name":"add_task","description":"d","inputSchema":{"type":"object"}})",
                R"({"content":[{"type":"text","text":"已添加"},
                   {"type":"text","text":"{\"undo_token\":\"u1\"}"}],"isError":false})",
                R"({"uri":"quillmoor://report/today","name":"today","mimeType":"text/plain"})"},
       }) {
    const char* named = c.revision != nullptr ? c.revision : "(before initialize)";
    // Each initialize sets the revision for the calls after it on the same server_; the nullptr
    // case runs first, before any initialize.
    if (c.revision != nullptr) initialize(c.revision);
    EXPECT_EQ(result_of("tools/list"), json::object({{"tools", json::array{js(c.tool)}}})) << named;
    EXPECT_EQ(result_of("tools/call", R"({"name":"add_task","arguments":{"text":"x"}})"),
              js(c.result))
        << named;
    EXPECT_EQ(result_of("resources/list"),
              json::object({{"resources", json::array{js(c.resource)}}}))
        << named;
  }
}

// Under 2025-03-26 structuredContent is dropped, and because a text item already gives the same
// value, no extra copy is appended.
TEST_F(McpServerTest, StructuredContentAlreadyGivenAsTextIsNotRepeated) {
  program_.answers["mcp_call_tool"] = [](const json::array&) {
    return js(R"({"result":{"content":[{"type":"text","text":"{\"n\": 1}"}],
                 "structuredContent":{"n":1}}})");
  };
  initialize("2025-03-26");
  EXPECT_EQ(result_of("tools/call", R"({"name":"get_memo"})"),
            js(R"({"content":[{"type":"text","text":"{\"n\": 1}"}]})"));
}

// Each tools/call becomes one mcp_call_tool with the name and arguments as two array items.
// Missing arguments are sent as an empty object.
TEST_F(McpServerTest, ToolsCallForwardsNameAndArguments) {
  program_.answers["mcp_call_tool"] = [](const json::array&) {
    return js(R"({"result":{"content":[]}})");
  };
  result_of("tools/call", R"({"name":"add_task","arguments":{"text":"买牛奶","tags":["家"]}})");
  result_of("tools/call", R"({"name":"get_memo"})");
  ASSERT_EQ(program_.calls.size(), 2u);
  EXPECT_EQ(program_.calls[0].first, "mcp_call_tool");
  EXPECT_EQ(program_.calls[0].second, js(R"(["add_task",{"text":"买牛奶","tags":["家"]}])"));
  EXPECT_EQ(program_.calls[1].second, js(R"(["get_memo",{}])"));
}

// off lists nothing and read lists only tools marked readOnlyHint true. undo has no annotations,
// so it appears only under write, which lists all three.
TEST_F(McpServerTest, ThePermissionDecidesWhichToolsAreListed) {
  std::string permission;
  program_.answers["mcp_list_tools"] = [&](const json::array&) {
    return json::object{{"tools", js(R"([
        {"name":"list_tasks","inputSchema":{},"annotations":{"readOnlyHint":true}},
        {"name":"add_task","inputSchema":{},"annotations":{"readOnlyHint":false}},
        {"name":"undo","inputSchema":{}}])")},
                        {"permission", permission}};
  };
  struct Case {
    const char* permission;
    std::vector<std::string> listed;
  };
  for (const Case& c : {Case{"off", {}}, Case{"read", {"list_tasks"}},
                        Case{"write", {"list_tasks", "add_task", "undo"}}}) {
    permission = c.permission;
    std::vector<std::string> listed;
    const json::value result = result_of("tools/list");
    for (const json::value& tool : result.at("tools").as_array()) {
      listed.emplace_back(tool.as_object().at("name").as_string());
    }
    EXPECT_EQ(listed, c.listed) << c.permission;
  }
}

// The program reports refusals as answer objects, not exceptions: invalid becomes INVALID_PARAMS
// and not_found becomes RESOURCE_NOT_FOUND, each with the program's message unchanged.
TEST_F(McpServerTest, TheProgramsRefusalsBecomeProtocolErrors) {
  program_.answers["mcp_call_tool"] = [](const json::array&) {
    return js(R"({"invalid":"未知的工具：fly"})");
  };
  program_.answers["mcp_read_resource"] = [](const json::array& args) {
    return args.at(0) == "quillmoor://nowhere" ? js(R"({"not_found":"没有这个资源"})")
                                               : js(R"({"invalid":"地址格式不对"})");
  };
  EXPECT_EQ(ask(request("tools/call", R"({"name":"fly","arguments":{}})")),
            error(INVALID_PARAMS, "未知的工具：fly"));
  EXPECT_EQ(ask(request("resources/read", R"({"uri":"quillmoor://nowhere"})")),
            error(RESOURCE_NOT_FOUND, "没有这个资源"));
  EXPECT_EQ(ask(request("resources/read", R"({"uri":"::"})")),
            error(INVALID_PARAMS, "地址格式不对"));
}

// A failure inside tools/call becomes a normal result with isError set and the message as text. In
// a listing, a failure or a non-object answer such as [] becomes INTERNAL_ERROR.
TEST_F(McpServerTest, AFailureOfTheProgramIsTheToolsErrorElseAnInternalError) {
  program_.answers["mcp_call_tool"] = [](const json::array&) -> json::value {
    throw ProgramFailure("磁盘已满");
  };
  EXPECT_EQ(result_of("tools/call", R"({"name":"add_task","arguments":{"text":"x"}})"),
            js(R"({"content":[{"type":"text","text":"磁盘已满"}],"isError":true})"));
  // The fake has no mcp_list_tools: a program without it fails the call.
  EXPECT_EQ(ask(request("tools/list")), error(INTERNAL_ERROR, "未知的调用：mcp_list_tools"));
  program_.answers["mcp_list_resources"] = [](const json::array&) { return js("[]"); };
  EXPECT_EQ(ask(request("resources/list")),
            error(INTERNAL_ERROR, "The program's mcp_list_resources answered no object"));
}

}  // namespace
}  // namespace quillmoor::mcp
