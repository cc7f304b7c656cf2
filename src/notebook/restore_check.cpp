#include "notebook/restore_check.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "core/files.h"
#include "core/json_rules.h"
#include "core/text.h"
#include "core/user_error.h"

namespace quillmoor::notebook {

namespace fs = std::filesystem;

namespace {

// A restore file larger than this is refused before it is read.
constexpr std::uintmax_t kMaxRestoreBytes = 50ull * 1024 * 1024;

// Line and column (both from 1, the column in characters) of a byte offset.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  std::string_view before = text.substr(0, offset);
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t line_start = before.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  return {line, core::cp_length(before.substr(line_start)) + 1};
}

// The parsed file, or the position of its first syntax error. Extra text after
// the value counts as an error where that text begins; a number too large for a
// double cannot be read.
json::value parse_located(std::string_view text) {
  core::JsonFault fault;
  std::optional<json::value> value = core::parse_json(text, fault);
  if (value) return std::move(*value);
  auto [line, column] = line_and_column(text, fault.offset);
  const std::string place =
      "第 " + std::to_string(line) + " 行，第 " + std::to_string(column) + " 列";
  if (fault.kind == core::JsonFault::Kind::number_out_of_range) {
    throw UserError("无法读取数据文件：" + place + "的数字超出范围");
  }
  throw UserError("数据文件格式错误：" + place);
}

}  // namespace

json::object read_restore_candidate(const fs::path& path) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  if (ec) throw UserError("无法读取数据文件：" + ec.message());
  if (size > kMaxRestoreBytes) throw UserError("数据文件超过 50 MB，无法恢复");

  std::string text;
  try {
    text = core::read_file(path);
  } catch (const std::system_error& failure) {
    throw UserError(std::string("无法读取数据文件：") + failure.code().message());
  }
  if (!core::is_valid_utf8(text)) throw UserError("无法读取数据文件：文件不是有效的 UTF-8 文本");

  // A byte-order mark cannot open a JSON value, so it is a syntax error at 1:1.
  json::value root = parse_located(text);
  if (!root.is_object()) throw UserError("数据文件内容无效：根节点必须是对象");
  const json::object& fields = root.get_object();
  bool ours = false;
  for (std::string_view key : {"user", "todos", "projects", "work_records", "schema_version"}) {
    ours = ours || fields.contains(key);
  }
  if (!ours) throw UserError("这不是Quillmoor记事本的数据文件");
  for (std::string_view key : {"todos", "work_records", "projects"}) {
    const json::value* value = core::member(fields, key);
    if (value != nullptr && !value->is_array()) {
      throw UserError("数据文件内容无效：" + std::string(key) + " 必须是数组");
    }
  }
  if (const json::value* user = core::member(fields, "user"); user && !user->is_object()) {
    throw UserError("数据文件内容无效：user 必须是对象");
  }
  return std::move(root.get_object());
}

}  // namespace quillmoor::notebook
