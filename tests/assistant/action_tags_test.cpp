/*
 * Checks how agent actions are normalized and pulled out of an answer. validate_agent_action takes
 * a JSON value and, by its type, trims strings, turns scalars into strings, fills defaults, cuts
 * lengths and drops unknown members, or returns nullopt. validate_approved_action checks an action
 * handed back for approval and refuses a batch if any step fails. extract_agent_actions removes
 * each quillmoor_action tag from an answer, parses the bodies into actions and returns the text
 * that is left. is_read_only_tool tells the five tool types from the rest.
 */
#include "assistant/action_tags.h"

#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quillmoor::assistant {
namespace {

using testing::js;

// Prints the accepted action in compact form, so its key order and defaults are compared exactly;
// nullopt becomes "rejected".
std::string validated(const std::string& input) {
  const auto action = validate_agent_action(js(input));
  return action ? core::to_json_compact(*action) : "rejected";
}

// Wraps a body in the lower-case opening and closing tags.
std::string tag(const std::string& body) {
  return "<quillmoor_action>" + body + "</quillmoor_action>";
}

TEST(ActionTags, ValidatesEveryTypeByItsRule) {
  // 250 characters, so the title cut to 200 shows up in the output.
  const std::string long_title(250, 't');
  // Rules the rows bear out: the type is trimmed but case-sensitive; blank tags are dropped and at
  // most seven kept; an unknown priority becomes the default; a numeric project_id of 0 becomes an
  // empty string while other scalars become their text.
  const struct {
    std::string input;
    std::string output;
  } cases[] = {
      // create_task
      {R"({"type": " create_task ", "title": "  写周报  ", "priority": "urgent", "extra": 1,
           "tags": ["a", "  ", "b", "c", "d", "e", "f", "g", "h", "i"]})",
       R"({"type":"create_task","title":"写周报","priority":"中","note":"","remind_at":"",)"
       R"("project_id":"","tags":["a","b","c","d","e","f","g"]})"},
      {R"({"type": "create_task", "title": ")" + long_title + R"(", "priority": " 高 ",
           "note": 5, "remind_at": true, "project_id": 0})",
       R"({"type":"create_task","title":")" + long_title.substr(0, 200) +
           R"(","priority":"高","note":"5","remind_at":"true","project_id":"","tags":[]})"},
      {R"({"type": "create_task", "title": "   "})", "rejected"},
      {R"({"type": "Create_Task", "title": "x"})", "rejected"},
      {R"({"type": "launch_rocket", "title": "x"})", "rejected"},
      {R"({"title": "x"})", "rejected"},
      {R"(["create_task"])", "rejected"},
      // complete_task, delete_task
      {R"({"type": "complete_task", "task_id": "t1"})",
       R"({"type":"complete_task","task_id":"t1","title":""})"},
      {R"({"type": "complete_task", "title": "x"})", "rejected"},
      {R"({"type": "delete_task", "task_id": 42, "title": "旧"})",
       R"({"type":"delete_task","task_id":"42","title":"旧"})"},
      {R"({"type": "delete_task", "task_id": ""})", "rejected"},
      // create_record
      {R"({"type": "create_record", "content": "开会", "category": ""})",
       R"({"type":"create_record","content":"开会","category":"工作记录","project_id":"","tags":[]})"},
      {R"({"type": "create_record", "content": null})", "rejected"},
      // create_project
      {R"({"type": "create_project", "name": "发布", "goal": "上线", "deadline": "2026-08-01"})",
       R"({"type":"create_project","name":"发布","description":"","goal":"上线","deadline":"2026-08-01"})"},
      {R"({"type": "create_project", "description": "x"})", "rejected"},
      // add_project_task
      {R"({"type": "add_project_task", "project_id": "p", "title": "测试"})",
       R"({"type":"add_project_task","project_id":"p","title":"测试"})"},
      {R"({"type": "add_project_task", "project_id": "p"})", "rejected"},
      {R"({"type": "add_project_task", "title": "测试"})", "rejected"},
      // update_task
      {R"({"type": "update_task", "task_id": "t"})", "rejected"},
      {R"({"type": "update_task", "task_id": "t", "done": 0})",
       R"({"type":"update_task","task_id":"t","patch":{"done":false}})"},
      {R"({"type": "update_task", "task_id": "t", "done": "yes", "tags": null, "note": null,
           "priority": "低", "title": "新标题", "remind_at": "明天", "project_id": "p"})",
       R"({"type":"update_task","task_id":"t","patch":{"title":"新标题","text":"新标题",)"
       R"("note":"","priority":"低","remind_at":"明天","project_id":"p","tags":[],"done":true}})"},
      {R"({"type": "update_task", "task_id": "t", "title": "  "})", "rejected"},
      {R"({"type": "update_task", "patch": {"done": true}})", "rejected"},
      // update_project, delete_project
      {R"({"type": "update_project", "project_id": "p", "status": "已完成", "goal": null})",
       R"({"type":"update_project","project_id":"p","patch":{"goal":"","status":"已完成"}})"},
      {R"({"type": "update_project", "project_id": "p"})", "rejected"},
      {R"({"type": "delete_project", "project_id": "p"})",
       R"({"type":"delete_project","project_id":"p","name":""})"},
      {R"({"type": "delete_project", "name": "x"})", "rejected"},
      // read-only tools
      {R"({"type": "list_workspace"})", R"({"type":"list_workspace","path":"."})"},
      {R"({"type": "list_workspace", "path": " src "})",
       R"({"type":"list_workspace","path":"src"})"},
      {R"({"type": "search_workspace", "query": "TODO"})",
       R"({"type":"search_workspace","query":"TODO","path":"."})"},
      {R"({"type": "search_workspace", "path": "src"})", "rejected"},
      {R"({"type": "search_web", "query": "天气"})", R"({"type":"search_web","query":"天气"})"},
      {R"({"type": "search_web"})", "rejected"},
      {R"({"type": "fetch_url", "url": "https://example.com"})",
       R"({"type":"fetch_url","url":"https://example.com"})"},
      {R"({"type": "fetch_url", "url": ""})", "rejected"},
  };
  // An update_task with fields at the top level gets them gathered into a patch, title also copied
  // to text, and needs at least one such field.
  for (const auto& c : cases) {
    EXPECT_EQ(validated(c.input), c.output) << c.input;
    // The page hands a checked action back as it is: checked again, it is the same.
    if (c.output != "rejected") EXPECT_EQ(validated(c.output), c.output) << "again: " << c.output;
  }
}

TEST(ActionTags, AnApprovedActionIsCheckedAsAWholeBatch) {
  const std::string checked = validated(R"({"type": "batch", "actions": [
      {"type": "create_task", "title": "一"}, {"type": "update_task", "task_id": "t",
       "patch": {"title": "二"}}]})");
  ASSERT_NE(checked, "rejected");
  // A batch whose steps all pass gives the same result from both validators.
  EXPECT_EQ(validate_approved_action(js(checked)), validate_agent_action(js(checked)));
  // Unlike validate_agent_action, which drops bad steps from a batch, the approval check refuses
  // the whole action.
  for (const char* refused : {
           // a step that fails the check
           R"({"type": "batch", "actions": [{"type": "create_task", "title": "一"},
               {"type": "update_task", "task_id": "t"}]})",
           // a tool inside a batch
           R"({"type": "batch", "actions": [{"type": "create_task", "title": "一"},
               {"type": "search_web", "query": "q"}]})",
           // more steps than a batch holds
           R"({"type": "batch", "actions": [{"type": "delete_task", "task_id": "1"},
               {"type": "delete_task", "task_id": "2"}, {"type": "delete_task", "task_id": "3"},
               {"type": "delete_task", "task_id": "4"}, {"type": "delete_task", "task_id": "5"},
               {"type": "delete_task", "task_id": "6"}]})",
           R"({"type": "update_task", "task_id": "t", "patch": {}})",
       }) {
    EXPECT_EQ(validate_approved_action(js(refused)), std::nullopt) << refused;
  }
  // An explicit patch is trimmed and its title copied to text just as top-level fields are.
  EXPECT_EQ(validated(R"({"type": "update_task", "task_id": "t", "patch": {"title": " 新 "}})"),
            R"({"type":"update_task","task_id":"t","patch":{"title":"新","text":"新"}})");
}

TEST(ActionTags, LineWindowOfAFileRead) {
  const struct {
    std::string lines;  // members added to {"type": ..., "path": "a.txt"}
    std::string window;
  } cases[] = {
      {"", "1-240"},
      {R"("start_line": 100, "end_line": 1000)", "100-499"},
      {R"("start_line": 50, "end_line": 10)", "50-50"},
      {R"("start_line": 0, "end_line": null)", "1-240"},
      {R"("start_line": -7)", "1-240"},
      {R"("start_line": 2.9, "end_line": " 20 ")", "2-20"},
      {R"("start_line": true, "end_line": false)", "1-240"},
      {R"("start_line": "+5", "end_line": "")", "5-244"},
      {R"("start_line": [], "end_line": {})", "1-240"},
      {R"("start_line": "abc")", "rejected"},
      {R"("start_line": "1.5")", "rejected"},
      {R"("end_line": [3])", "rejected"},
      {R"("end_line": {"n": 3})", "rejected"},
  };
  for (const auto& c : cases) {
    std::string input = R"({"type": "read_workspace_file", "path": "a.txt")";
    if (!c.lines.empty()) input += ", " + c.lines;
    input += "}";
    const auto action = validate_agent_action(js(input));
    // The window is read back from the normalized start_line and end_line members.
    const std::string window = action ? std::to_string(action->at("start_line").as_int64()) + "-" +
                                            std::to_string(action->at("end_line").as_int64())
                                      : "rejected";
    EXPECT_EQ(window, c.window) << c.lines;
  }
  // path is required; without it the whole action is rejected.
  EXPECT_EQ(validated(R"({"type": "read_workspace_file", "start_line": 1})"), "rejected");
  EXPECT_EQ(validated(R"({"type": "read_workspace_file", "path": "a", "x": 1})"),
            R"({"type":"read_workspace_file","path":"a","start_line":1,"end_line":240})");
}

TEST(ActionTags, BatchHoldsUpToFiveWriteActionsAndNeverNests) {
  // The cap of five counts entries as given, not valid ones: of the seven, the first five include
  // two invalid steps, so only 3, 4 and 5 remain.
  EXPECT_EQ(validated(R"({"type": "batch", "actions": [
      {"type": "create_task"}, {"type": "nope"},
      {"type": "create_task", "title": "3"}, {"type": "complete_task", "task_id": "4"},
      {"type": "delete_task", "task_id": "5"},
      {"type": "create_task", "title": "6"}, {"type": "create_task", "title": "7"}]})"),
            R"({"type":"batch","actions":[)"
            R"({"type":"create_task","title":"3","priority":"中","note":"","remind_at":"",)"
            R"("project_id":"","tags":[]},{"type":"complete_task","task_id":"4","title":""},)"
            R"({"type":"delete_task","task_id":"5","title":""}]})");
  // A nested batch and a tool are dropped from a batch while the valid write step stays.
  EXPECT_EQ(validated(R"({"type": "batch", "actions": [
      {"type": "batch", "actions": [{"type": "delete_task", "task_id": "x"}]},
      {"type": "search_web", "query": "q"}, {"type": "delete_task", "task_id": "y"}]})"),
            R"({"type":"batch","actions":[{"type":"delete_task","task_id":"y","title":""}]})");
  // A batch is rejected when nothing valid remains or actions is missing or not an array.
  for (const char* input :
       {R"({"type": "batch", "actions": []})",
        R"({"type": "batch", "actions": {"type": "delete_task"}})", R"({"type": "batch"})",
        R"({"type": "batch", "actions": [{"type": "search_web", "query": "q"}]})"}) {
    EXPECT_EQ(validated(input), "rejected") << input;
  }
}

TEST(ActionTags, ReadOnlyToolsAreTheFiveToolTypes) {
  const struct {
    const char* value;
    bool read_only;
  } cases[] = {
      {R"({"type": "fetch_url"})", true},
      {R"({"type": "search_web"})", true},
      {R"({"type": "list_workspace"})", true},
      {R"({"type": "search_workspace"})", true},
      {R"({"type": "read_workspace_file"})", true},
      {R"({"type": "batch"})", false},
      {R"({"type": "create_task"})", false},
      {R"({"type": "Search_Web"})", false},
      {R"({"type": ["search_web"]})", false},
      {R"(["search_web"])", false},
      {R"("search_web")", false},
  };
  // Only an object whose type string matches a tool name exactly counts; non-object values and a
  // non-string type give false.
  for (const auto& c : cases) EXPECT_EQ(is_read_only_tool(js(c.value)), c.read_only) << c.value;
}

// Tag names match in any letter case, and the text outside tags is trimmed at its ends but not
// inside. When no text is left, ACTIONS_READY_TEXT stands in if any action was kept and
// UNREADABLE_ACTIONS_TEXT if a tag was there but nothing was kept. A stray closing tag is removed,
// and a body that fails to parse, is too long or has an unknown type is dropped without an action.
TEST(ActionTags, ExtractsTagsAndLeavesCleanText) {
  const std::string task = R"({"type": "create_task", "title": "写周报"})";
  const std::string search = R"({"type": "search_web", "query": "天气"})";
  const std::string long_body =
      R"({"type": "search_web", "query": ")" + std::string(4000, 'q') + R"("})";
  const struct {
    std::string answer;
    std::string text;
    std::vector<std::string> types;
  } cases[] = {
      {"好的。" + tag(task), "好的。", {"create_task"}},
      {"A " + tag(task) + " B", "A  B", {"create_task"}},
      {"<QUILLMOOR_ACTION>\n " + search + "\n</Quillmoor_Action>",
       ACTIONS_READY_TEXT.data(),
       {"search_web"}},
      {tag(task) + tag(search), ACTIONS_READY_TEXT.data(), {"create_task", "search_web"}},
      {"看看 " + tag("{}"), "看看", {}},
      {tag("{}"), UNREADABLE_ACTIONS_TEXT.data(), {}},
      {"x" + tag(long_body), "x", {}},
      {tag("{not json}") + "y", "y", {}},
      {tag(R"({"type": "nope"})"), UNREADABLE_ACTIONS_TEXT.data(), {}},
      {tag("[1]"), UNREADABLE_ACTIONS_TEXT.data(), {}},
      // An opening without a closing brace right before its closing tag runs on
      // into the next tag: both go, and the joined body does not parse.
      {"a<quillmoor_action>{\"type\": \"search_web\"</quillmoor_action> b " + tag(search) + " c",
       "a c",
       {}},
      // A tag left open at the end takes everything after it.
      {"答案" + tag(search) + "<quillmoor_action>{\"type\": \"crea", "答案", {"search_web"}},
      {"前</quillmoor_action>后", "前后", {}},
      {"  </QUILLMOOR_ACTION>  ", UNREADABLE_ACTIONS_TEXT.data(), {}},
      {"<quillmoor_action", "<quillmoor_action", {}},  // not an opening tag
      {"<quillmoor_actions>{\"type\": \"search_web\", \"query\": \"q\"}</quillmoor_action>",
       "<quillmoor_actions>{\"type\": \"search_web\", \"query\": \"q\"}",
       {}},
      {"", "", {}},
      {"  \n ", "", {}},
      {"普通回答", "普通回答", {}},
  };
  for (const auto& c : cases) {
    const ExtractedActions got = extract_agent_actions(c.answer);
    EXPECT_EQ(got.text, c.text) << c.answer;
    std::vector<std::string> types;
    // Only the type of each extracted action is compared here.
    for (const auto& action : got.actions) types.emplace_back(action.at("type").get_string());
    EXPECT_EQ(types, c.types) << c.answer;
  }
}

TEST(ActionTags, BodyLengthIsCountedInCharactersBetweenTheBraces) {
  // 4000 characters between the braces is a complete tag; 4001 is a fragment.
  auto body_of = [](std::size_t between) {
    // Each filler character is three bytes in UTF-8, so a body of 4000 characters is far more than
    // 4000 bytes; the limit is counted in characters.
    const std::string head = R"("type": "search_web", "query": ")";
    std::string filler;
    while (head.size() + filler.size() / 3 + 1 < between) filler += "问";
    // The loop stops when the head, the filler characters and the closing quote add up to exactly
    // `between` characters between the braces.
    return "{" + head + filler + "\"}";
  };
  const std::string ok = body_of(4000), too_long = body_of(4001);
  EXPECT_EQ(extract_agent_actions(tag(ok)).actions.size(), 1u);
  EXPECT_TRUE(extract_agent_actions(tag(too_long)).actions.empty());
}

TEST(ActionTags, OnlyFiveActionsAreTaken) {
  std::string answer = "六个";
  for (int i = 1; i <= 6; ++i) {
    answer += tag(R"({"type": "delete_task", "task_id": ")" + std::to_string(i) + "\"}");
  }
  // The sixth tag is still removed from the text even though its action is not taken.
  const ExtractedActions got = extract_agent_actions(answer);
  EXPECT_EQ(got.text, "六个");
  ASSERT_EQ(got.actions.size(), 5u);
  EXPECT_EQ(got.actions.back().at("task_id"), "5");
}

}  // namespace
}  // namespace quillmoor::assistant
