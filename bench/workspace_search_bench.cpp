// search_workspace beside `grep -rn` on the same trees, generated in a temporary folder:
// - code: 600 ASCII source files, 12 MB;
// - docs: 580 Chinese Markdown and copyright files, 17 MB of UTF-8, mostly Chinese.
// Run: build/workspace_search_bench
// The needles are rare (30 lines in each tree), so both read every file instead of
// stopping at 60 results.
// grep writes into a pipe: with its output on /dev/null, GNU grep stops at the first
// match it finds.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "tools/workspace_tools.h"

namespace {

namespace fs = std::filesystem;

// Generates two temporary trees of files and times the project's search_workspace against `grep
// -rn` over each, with an ASCII needle on both trees and a Chinese needle on the docs tree. Tree
// picks which tree a benchmark reads. tree() builds both trees on its first call and hands back
// their paths afterwards, so generation happens before any timed loop. main removes both trees
// once every benchmark has run.
enum class Tree { code, docs };

// mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable
// std::string; without the folder no benchmark can run, so failure aborts.
fs::path make_temporary_folder() {
  std::string pattern = (fs::temp_directory_path() / "quillmoor-search-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void write_code_tree(const fs::path& base) {
  for (int folder = 0; folder < 30; ++folder) {
    const fs::path dir = base / ("module" + std::to_string(folder));
    fs::create_directories(dir);
    for (int file = 0; file < 20; ++file) {
      std::ofstream out(dir / ("source" + std::to_string(file) + ".cpp"));
      for (int line = 0; line < 300; ++line) {
        out << "  const auto value_" << line << " = compute(input, " << line
            << ");  // ordinary code line\n";
        if (line == 150 && file == 15) out << "  // RareNeedle marks this spot\n";
      }
    }
  }
}

constexpr std::array<std::string_view, 48> kWords = {
    "工作区", "笔记", "同步", "配置", "文件", "目录", "搜索",   "结果", "用户", "数据",
    "保存",   "备份", "恢复", "版本", "发布", "测试", "接口",   "模型", "任务", "项目",
    "计划",   "记录", "时间", "日期", "提醒", "设置", "界面",   "页面", "窗口", "按钮",
    "快捷键", "命令", "权限", "许可", "版权", "作者", "贡献者", "条款", "软件", "分发",
    "修改",   "复制", "使用", "本地", "优先", "离线", "编辑器", "格式"};
constexpr std::array<std::string_view, 6> kLatin = {"Markdown",      "JSON",  "API",
                                                    "`config.toml`", "UTF-8", "Quillmoor"};

// A sentence of Chinese words with now and then a Latin word among them.
std::string sentence(std::mt19937& random) {
  // A sentence has 8 to 24 words; each word has a 6% chance of being a Latin one padded with
  // spaces.
  std::uniform_int_distribution<std::size_t> word(0, kWords.size() - 1);
  std::uniform_int_distribution<std::size_t> latin(0, kLatin.size() - 1);
  std::uniform_int_distribution<int> length(8, 24);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string out;
  const int words = length(random);
  for (int i = 0; i < words; ++i) {
    if (percent(random) < 6) {
      out += " ";
      out += kLatin[latin(random)];
      out += " ";
    } else {
      out += kWords[word(random)];
    }
    // The i + 1 < words test keeps a comma from landing right before the closing full stop.
    if (i + 1 < words && percent(random) < 12) out += "，";
  }
  return out + "。";
}

std::string paragraph(std::mt19937& random) {
  std::uniform_int_distribution<int> sentences(2, 6);
  std::string out;
  // Two to six sentences, with no separator between them.
  for (int n = sentences(random); n > 0; --n) out += sentence(random);
  return out;
}

// A Markdown document of about `size` bytes: headings, paragraphs one to a line,
// lists, a table and code blocks.
std::string markdown(std::mt19937& random, std::size_t size, int number) {
  // Values 0, 1 and 2 give a list, a table and a code block; 3 to 9 fall to the default, so about
  // 70% of blocks are paragraphs.
  std::uniform_int_distribution<int> kind(0, 9);
  std::string out = "# 文档 " + std::to_string(number) + "：" + sentence(random) + "\n\n";
  // Size is checked only between sections, and each section adds four blocks, so a document
  // overshoots `size` by up to one section.
  for (int section = 1; out.size() < size; ++section) {
    out += "## 第 " + std::to_string(section) + " 节 " + sentence(random) + "\n\n";
    for (int block = 0; block < 4; ++block) {
      switch (kind(random)) {
        case 0:
          for (int item = 0; item < 4; ++item) out += "- " + sentence(random) + "\n";
          break;
        case 1:
          out += "| 字段 | 说明 |\n| --- | --- |\n";
          for (int row = 0; row < 3; ++row) {
            out += "| `field_" + std::to_string(row) + "` | " + sentence(random) + " |\n";
          }
          break;
        case 2:
          out += "```json\n{\"path\": \"notes/" + std::to_string(section) +
                 ".md\", \"sync\": true}\n```\n";
          break;
        default:
          out += paragraph(random) + "\n";
      }
      out += "\n";
    }
  }
  return out;
}

std::string copyright(std::mt19937& random, int number) {
  std::string out = "版权所有 (C) 2019-2026 Quillmoor 项目 " + std::to_string(number) +
                    " 的作者与贡献者。\nCopyright (C) 2019-2026 The Quillmoor Authors.\n\n";
  for (int clause = 1; clause <= 12; ++clause) {
    out += std::to_string(clause) + ". " + paragraph(random) + "\n\n";
  }
  return out;
}

void write_docs_tree(const fs::path& base) {
  // A fixed seed gives the same docs tree on every run, so timings compare across runs.
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> size(14000, 44000);
  for (int folder = 0; folder < 29; ++folder) {
    const fs::path dir = base / ("章节" + std::to_string(folder));
    fs::create_directories(dir);
    std::ofstream(dir / "COPYRIGHT") << copyright(random, folder);
    for (int file = 0; file < 19; ++file) {
      std::string text = markdown(random, size(random), file);
      if (folder % 3 == 0 && file % 7 == 3) {
        // Every document ends in a blank line, so a newline at or after the middle always exists;
        // the +1 inserts the needle at the start of the following line.
        const std::size_t middle = text.find('\n', text.size() / 2) + 1;
        text.insert(middle, "罕见词条 RareNeedle 只在这里出现一次。\n");
      }
      std::ofstream(dir / ("说明" + std::to_string(file) + ".md")) << text;
    }
  }
}

// Both statics are initialised the first time control passes through, so the first call builds
// both trees whichever one is asked for.
const fs::path& tree(Tree which) {
  static const fs::path code = [] {
    fs::path base = make_temporary_folder();
    write_code_tree(base);
    return base;
  }();
  static const fs::path docs = [] {
    fs::path base = make_temporary_folder();
    write_docs_tree(base);
    return base;
  }();
  return which == Tree::code ? code : docs;
}

void BM_SearchWorkspace(benchmark::State& state, Tree which, const char* needle) {
  // tree() is called before the timed loop, so building the trees never counts toward a
  // measurement.
  const std::string root = tree(which).string();
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillmoor::tools::search_workspace(root, needle));
  }
}
BENCHMARK_CAPTURE(BM_SearchWorkspace, code, Tree::code, "RareNeedle")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchWorkspace, docs, Tree::docs, "RareNeedle")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchWorkspace, docs_chinese, Tree::docs, "罕见词条")
    ->Unit(benchmark::kMillisecond);

void BM_GrepRn(benchmark::State& state, Tree which, const char* needle) {
  // Needle and path are single-quoted for the shell; the pipe keeps grep reading every file, as
  // the header explains.
  const std::string command =
      std::string("grep -rn '") + needle + "' '" + tree(which).string() + "' | cat > /dev/null";
  for (auto _ : state) {
    // A nonzero status from the pipeline marks this benchmark as failed instead of reporting a
    // time.
    if (std::system(command.c_str()) != 0) state.SkipWithError("grep failed");
  }
}
BENCHMARK_CAPTURE(BM_GrepRn, code, Tree::code, "RareNeedle")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GrepRn, docs, Tree::docs, "RareNeedle")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GrepRn, docs_chinese, Tree::docs, "罕见词条")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The error_code overloads keep a failed cleanup from throwing at exit.
  std::error_code ec;
  fs::remove_all(tree(Tree::code), ec);
  fs::remove_all(tree(Tree::docs), ec);
  return 0;
}
