#include "synthetic_notebook.h"

#include <random>
#include <string>

#include "notebook/document.h"

namespace quillmoor::bench {

namespace {

const char* const kWords[] = {"周报", "会议", "客户", "需求", "评审", "上线", "测试", "文档",
                              "预算", "招聘", "复盘", "排期", "接口", "设计", "沟通", "培训"};

// Each word is chosen by rng() % 16 and the words are joined without spaces.
std::string sentence(std::mt19937& rng, int words) {
  std::string text;
  for (int i = 0; i < words; ++i) text += kWords[rng() % std::size(kWords)];
  return text;
}

}  // namespace

json::object synthetic_notebook(std::size_t scale) {
  // A fixed seed keeps runs and benchmarks comparable.
  std::mt19937 rng(42);
  json::object doc = notebook::default_data();
  json::array todos, records, projects;
  for (std::size_t i = 0; i < scale; ++i) {
    switch (i % 3) {
      case 0:
        todos.push_back(json::object{{"text", sentence(rng, 8)},
                                     {"note", sentence(rng, 30)},
                                     {"priority", "高"},
                                     {"tags", json::array{"工作", "重要"}},
                                     {"done", i % 2 == 0},
                                     {"created_at", "2026-01-02 09:00:00"}});
        break;
      case 1:
        records.push_back(json::object{{"content", sentence(rng, 60)},
                                       {"category", "会议"},
                                       {"tags", json::array{"周会"}},
                                       {"created_at", "2026-01-02 09:00:00"}});
        break;
      default: {
        json::array tasks;
        // Tasks 0 and 2 are done, tasks 1 and 3 are not.
        for (int t = 0; t < 4; ++t) {
          tasks.push_back(json::object{{"title", sentence(rng, 4)}, {"done", t % 2 == 0}});
        }
        projects.push_back(json::object{{"name", sentence(rng, 3)},
                                        {"description", sentence(rng, 20)},
                                        {"status", "进行中"},
                                        {"tasks", std::move(tasks)}});
      }
    }
  }
  doc["todos"] = std::move(todos);
  doc["work_records"] = std::move(records);
  doc["projects"] = std::move(projects);
  return notebook::normalize_document(doc);
}

}  // namespace quillmoor::bench
