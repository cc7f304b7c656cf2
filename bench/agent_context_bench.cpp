// What building the assistant's context costs on a large notebook. A build over
// the whole notebook scores every task, record, project, focus session and
// memory for each question; the index kept between questions (context_index.h)
// reads the notebook once, then again only what changed, and a question costs
// what its terms reach.
//
//   build/agent_context_bench --write-notebook=/tmp/notes.json   the notebook, for the baseline
//   build/agent_context_bench                                      the medians
//   python3 bench/agent_context_baseline.py /tmp/notes.json        json.dumps of every item once
//
// Notebooks: "memories" (20,000 tasks, 5,000 records, 500 projects, 200 long
// memories: 19 MB), and the synthetic notebook of the large-notebook benchmark at
// scale 18000 (19 MB) and 1000 (1 MB).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "assistant/agent_context.h"
#include "assistant/context_index.h"
#include "core/files.h"
#include "notebook/assistant_records.h"
#include "notebook/document.h"
#include "synthetic_notebook.h"

namespace quillmoor::bench {
namespace {

const char* const kWords[] = {"周报", "会议", "客户", "需求", "评审", "上线", "测试", "文档",
                              "预算", "招聘", "复盘", "排期", "接口", "设计", "沟通", "培训",
                              "合同", "报销", "数据", "方案", "迭代", "版本", "风险", "计划"};
const char* const kEnglish[] = {"review", "release", "budget",   "client", "report", "API",
                                "design", "meeting", "deadline", "sprint", "hiring", "plan"};

struct Writer {
  std::mt19937 rng{20260731};

  std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (rng() % 7 == 0) {
        text += ' ';
        text += kEnglish[rng() % std::size(kEnglish)];
        text += ' ';
      } else {
        text += kWords[rng() % std::size(kWords)];
      }
      if (rng() % 9 == 0) text += "，";
    }
    return text;
  }

  // A stamp within the last year, a few days ahead at most.
  std::string stamp() {
    char buffer[32];
    const int day_of_year = static_cast<int>(rng() % 365);
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:00",
                  day_of_year < 200 ? 2026 : 2025, 1 + day_of_year % 12, 1 + day_of_year % 28,
                  8 + static_cast<int>(rng() % 11), static_cast<int>(rng() % 60));
    return buffer;
  }
};

// 20,000 tasks, 5,000 records, 500 projects, 200 memories and a few hundred
// focus sessions: about 19 MB as notes.json.
json::object benchmark_notebook() {
  Writer w;
  json::object doc = notebook::default_data();
  json::array projects;
  for (int i = 0; i < 500; ++i) {
    json::array tasks;
    for (int t = 0; t < 8; ++t) {
      tasks.push_back(json::object{{"title", w.words(5)}, {"done", t % 3 == 0}});
    }
    projects.push_back(json::object{{"name", w.words(3)},
                                    {"description", w.words(40)},
                                    {"goal", w.words(15)},
                                    {"deadline", w.stamp().substr(0, 10)},
                                    {"status", i % 3 ? "进行中" : "规划中"},
                                    {"updated_at", w.stamp()},
                                    {"tasks", std::move(tasks)}});
  }
  json::array todos;
  for (int i = 0; i < 20000; ++i) {
    todos.push_back(json::object{{"text", w.words(4)},
                                 {"note", w.words(i % 4 == 0 ? 6 : 1)},
                                 {"priority", i % 5 == 0 ? "高" : "中"},
                                 {"tags", json::array{"工作", i % 2 ? "重要" : "日常"}},
                                 {"done", i % 3 == 0},
                                 {"remind_at", i % 4 == 0 ? w.stamp() : ""},
                                 {"pinned", i % 97 == 0},
                                 {"created_at", w.stamp()}});
  }
  json::array records;
  for (int i = 0; i < 5000; ++i) {
    records.push_back(json::object{{"content", w.words(60)},
                                   {"category", i % 2 ? "会议" : "开发"},
                                   {"tags", json::array{"周会", "记录"}},
                                   {"created_at", w.stamp()}});
  }
  json::array focus;
  for (int i = 0; i < 300; ++i) {
    focus.push_back(json::object{
        {"started_at", w.stamp()}, {"ended_at", w.stamp()}, {"minutes", 25}, {"task", w.words(4)}});
  }
  json::array memories;
  for (int i = 0; i < 200; ++i) {
    json::array messages;
    for (int m = 0; m < 20; ++m) {
      messages.push_back(json::object{{"role", m % 2 ? "assistant" : "user"},
                                      {"text", w.words(m % 2 ? 110 : 30)},
                                      {"created_at", w.stamp()}});
    }
    memories.push_back(json::object{{"id", "codex:" + std::to_string(i)},
                                    {"provider", "codex"},
                                    {"title", w.words(6)},
                                    {"workspace", "/home/user/work/project-" + std::to_string(i)},
                                    {"updated_at", w.stamp()},
                                    {"messages", std::move(messages)}});
  }
  doc["todos"] = std::move(todos);
  doc["work_records"] = std::move(records);
  doc["projects"] = std::move(projects);
  doc["focus_sessions"] = std::move(focus);
  doc = notebook::normalize_document(doc);
  // A notebook keeps at most 100 memories at a time; the benchmark asks for 200
  // to weigh them as heavily as a long import history would.
  json::array first(memories.begin(), memories.begin() + 100);
  json::array second(memories.begin() + 100, memories.end());
  json::array all = notebook::normalize_agent_memories(first);
  for (auto& memory : notebook::normalize_agent_memories(second)) all.push_back(memory);
  doc["agent_memories"] = std::move(all);
  return doc;
}

const json::object& notebook_once() {
  static const json::object doc = benchmark_notebook();
  return doc;
}

const json::object kSettings{
    {"agent", json::object{{"max_context_items", 40}, {"context_char_budget", 16000}}},
    {"context", json::object{{"include_tasks", true},
                             {"include_records", true},
                             {"include_projects", true},
                             {"include_focus", true},
                             {"include_agent_memories", true}}}};

const json::object& notebook_named(std::string_view name) {
  static const json::object synthetic_19 = synthetic_notebook(18000);
  static const json::object synthetic_1 = synthetic_notebook(1000);
  if (name == "synthetic19") return synthetic_19;
  if (name == "synthetic1") return synthetic_1;
  return notebook_once();
}

constexpr const char* kChineseQuestion = "明天有哪些客户评审的计划需要优先安排？";
constexpr const char* kEnglishQuestion = "What is the plan for the release review this week?";
const core::CivilTime kNow{2026, 7, 31, 12, 0, 0, 0};

// Every question built over the whole notebook: the cost before the index.
void BM_WholeNotebook(benchmark::State& state, std::string_view notebook,
                      std::string_view question) {
  const json::object& doc = notebook_named(notebook);
  for (auto _ : state) {
    benchmark::DoNotOptimize(assistant::build_agent_context(doc, kSettings, question, kNow));
  }
}

// A question to an index already in step with the notebook.
void BM_Indexed(benchmark::State& state, std::string_view notebook, std::string_view question) {
  const json::object& doc = notebook_named(notebook);
  assistant::ContextIndex index;
  index.refresh(doc);
  if (index.context(doc, kSettings, question, kNow) !=
      assistant::build_agent_context(doc, kSettings, question, kNow)) {
    state.SkipWithError("the index and the whole notebook disagree");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.context(doc, kSettings, question, kNow));
  }
}

// A question after one task changed: the refresh fingerprints every item and
// reads the changed one again.
void BM_IndexedAfterAnEdit(benchmark::State& state, std::string_view notebook) {
  json::object doc = notebook_named(notebook);
  assistant::ContextIndex index;
  index.refresh(doc);
  json::object& task = doc["todos"].as_array()[0].as_object();
  int edits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    task["text"] = "改过的任务 " + std::to_string(++edits);
    state.ResumeTiming();
    index.refresh(doc);
    benchmark::DoNotOptimize(index.context(doc, kSettings, kChineseQuestion, kNow));
  }
}

// The index's first reading of the whole notebook (the program spreads it over
// short holds of the notebook after the first question). Reports the index's
// memory as the allocator counts it.
void BM_FirstRefresh(benchmark::State& state, std::string_view notebook) {
  const json::object& doc = notebook_named(notebook);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    auto index = std::make_unique<assistant::ContextIndex>();
    index->refresh(doc);
    bytes = mallinfo2().uordblks - before;
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
  state.counters["index_MB"] = static_cast<double>(bytes) / 1e6;
}

#define QUESTION_BENCH(fn, ...)       \
  BENCHMARK_CAPTURE(fn, __VA_ARGS__)  \
      ->Unit(benchmark::kMillisecond) \
      ->Repetitions(9)                \
      ->ReportAggregatesOnly(true)

QUESTION_BENCH(BM_WholeNotebook, memories_chinese, "memories", kChineseQuestion);
QUESTION_BENCH(BM_WholeNotebook, memories_english, "memories", kEnglishQuestion);
QUESTION_BENCH(BM_WholeNotebook, synthetic19_chinese, "synthetic19", kChineseQuestion);
QUESTION_BENCH(BM_WholeNotebook, synthetic1_chinese, "synthetic1", kChineseQuestion);
QUESTION_BENCH(BM_Indexed, memories_chinese, "memories", kChineseQuestion);
QUESTION_BENCH(BM_Indexed, memories_english, "memories", kEnglishQuestion);
QUESTION_BENCH(BM_Indexed, memories_one_word, "memories", "review");
QUESTION_BENCH(BM_Indexed, synthetic19_chinese, "synthetic19", kChineseQuestion);
QUESTION_BENCH(BM_Indexed, synthetic19_english, "synthetic19", kEnglishQuestion);
QUESTION_BENCH(BM_Indexed, synthetic19_common_word, "synthetic19", "会议");
QUESTION_BENCH(BM_Indexed, synthetic1_chinese, "synthetic1", kChineseQuestion);
QUESTION_BENCH(BM_IndexedAfterAnEdit, memories, "memories");
QUESTION_BENCH(BM_IndexedAfterAnEdit, synthetic19, "synthetic19");
QUESTION_BENCH(BM_IndexedAfterAnEdit, synthetic1, "synthetic1");
QUESTION_BENCH(BM_FirstRefresh, memories, "memories");
QUESTION_BENCH(BM_FirstRefresh, synthetic19, "synthetic19");
QUESTION_BENCH(BM_FirstRefresh, synthetic1, "synthetic1");

}  // namespace
}  // namespace quillmoor::bench

int main(int argc, char** argv) {
  constexpr std::string_view kWrite = "--write-notebook=";
  if (argc == 2 && std::string_view(argv[1]).starts_with(kWrite)) {
    const std::string text = quillmoor::core::to_json_indented(quillmoor::bench::notebook_once());
    quillmoor::core::write_file_atomic(std::string(argv[1]).substr(kWrite.size()), text);
    std::printf("%zu bytes\n", text.size());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
