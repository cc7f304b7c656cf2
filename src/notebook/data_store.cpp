#include "notebook/data_store.h"

#include <algorithm>
#include <string>

#include "core/files.h"
#include "core/time_stamp.h"
#include "notebook/document.h"
#include "notebook/records.h"

namespace quillmoor::notebook {

JsonDataStore::JsonDataStore(fs::path data_file, fs::path backup_dir,
                             std::optional<fs::path> legacy_file, Logger logger)
    : data_file_(std::move(data_file)),
      backup_dir_(std::move(backup_dir)),
      legacy_file_(std::move(legacy_file)),
      logger_(std::move(logger)) {}

void JsonDataStore::log(std::string_view message) const {
  if (logger_) logger_(message);
}

json::object JsonDataStore::normalize(const json::value& value) const {
  return normalize_document(value);
}

std::optional<json::object> JsonDataStore::_read_json(const fs::path& path) {
  std::optional<std::string> bytes = core::try_read_file(path);
  if (!bytes) return std::nullopt;
  std::optional<json::value> parsed = core::parse_json(*bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(parsed->get_object());
}

json::object JsonDataStore::load() {
  fs::create_directories(data_file_.parent_path());
  if (!fs::exists(data_file_) && legacy_file_ && fs::exists(*legacy_file_)) {
    core::copy_file_keep_mtime(*legacy_file_, data_file_);
  }

  std::optional<json::object> raw;
  if (fs::exists(data_file_)) {
    raw = _read_json(data_file_);
    if (!raw) {
      _preserve_corrupt_file();
      raw = _load_latest_backup();
    }
  }

  json::object document = normalize(raw ? json::value(*raw) : json::value(json::object()));
  if (!raw || !core::json_equal(document, *raw)) {
    save(document, false);
    log("Data migrated to schema " + std::to_string(SCHEMA_VERSION));
  }
  return document;
}

void JsonDataStore::save(json::object& document, bool create_backup) {
  json::object snapshot = normalize(document);
  snapshot["last_saved"] = core::now_text();
  document = snapshot;
  core::AtomicWriteOptions durable;
  durable.durable = true;
  core::write_file_atomic(data_file_, core::to_json_indented(snapshot), durable);
  if (create_backup) _create_backup();
}

namespace {

bool is_backup_name(const std::string& name, bool dated_only) {
  constexpr std::string_view kPrefix = "notes_";
  constexpr std::string_view kSuffix = ".json";
  if (name.size() < kPrefix.size() + kSuffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  if (!dated_only) return true;
  char next = name[kPrefix.size()];
  return next >= '0' && next <= '9';
}

}  // namespace

std::vector<fs::path> JsonDataStore::backup_candidates(bool dated_only) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(backup_dir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_backup_name(name, dated_only)) names.push_back(std::move(name));
  }
  // UTF-8 byte order is code-point order, so descending names put corrupt copies
  // (a letter after "notes_") first and, within each kind, the newest first.
  std::sort(names.begin(), names.end(), std::greater<>());
  std::vector<fs::path> paths;
  paths.reserve(names.size());
  for (const auto& name : names) paths.push_back(backup_dir_ / name);
  return paths;
}

fs::path JsonDataStore::_create_backup() {
  fs::create_directories(backup_dir_);
  fs::path target = backup_dir_ / ("notes_" + core::backup_stamp_micro() + ".json");
  core::copy_file_keep_mtime(data_file_, target);

  std::vector<fs::path> dated = backup_candidates(true);
  for (std::size_t i = MAX_BACKUPS; i < dated.size(); ++i) {
    std::error_code ec;  // a copy that is already gone is no failure
    fs::remove(dated[i], ec);
  }
  return target;
}

fs::path JsonDataStore::_preserve_corrupt_file() {
  fs::create_directories(backup_dir_);
  fs::path target = backup_dir_ / ("notes_corrupt_" + core::backup_stamp_second() + ".json");
  core::copy_file_keep_mtime(data_file_, target);
  log("Corrupt data preserved at " + target.string());
  return target;
}

std::optional<json::object> JsonDataStore::_load_latest_backup() {
  for (const fs::path& candidate : backup_candidates(false)) {
    if (std::optional<json::object> content = _read_json(candidate)) {
      log("Recovered data from " + candidate.string());
      return content;
    }
  }
  return std::nullopt;
}

}  // namespace quillmoor::notebook
