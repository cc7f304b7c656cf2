#include "notebook/data_store.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/files.h"
#include "core/scope_exit.h"
#include "core/time_stamp.h"
#include "notebook/document.h"
#include "notebook/records.h"
#include "platform/process_memory.h"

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

json::object JsonDataStore::normalize(const json::object& value) const {
  return normalize_document(value);
}

std::optional<json::object> JsonDataStore::_read_json(const fs::path& path) {
  // Parsed as it is read: a large notebook's text and its values are never
  // both in memory.
  std::optional<json::value> parsed;
  try {
    parsed = core::parse_json_in_pieces(
        [&path](const core::TextSink& put) { core::read_file_in_pieces(path, put); });
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(parsed->get_object());
}

namespace {

// A copy into the backup folder is first written under a hidden name that no
// pattern of backups matches, then renamed into place, so a stop part-way never
// leaves a partial backup for recovery or pruning to meet.
fs::path partial_sibling(const fs::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".partial");
}

bool is_partial_name(const std::string& name) {
  return name.starts_with(".notes_") && name.ends_with(".partial");
}

// Partial copies left behind by a stop during an earlier copy.
void remove_partial_copies(const fs::path& folder) {
  std::vector<fs::path> leftovers;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_partial_name(it->path().filename().string())) leftovers.push_back(it->path());
  }
  for (const fs::path& leftover : leftovers) fs::remove(leftover, ec);
}

}  // namespace

json::object JsonDataStore::load() {
  fs::create_directories(data_file_.parent_path());
  // A copy cut short by a stop of an earlier run is of no use to anyone.
  remove_partial_copies(backup_dir_);
  if (!fs::exists(data_file_) && legacy_file_ && fs::exists(*legacy_file_)) {
    core::copy_file_keep_mtime(*legacy_file_, data_file_);
  }

  std::optional<json::object> raw;
  bool recovered = false;
  if (fs::exists(data_file_)) {
    raw = _read_json(data_file_);
    if (!raw) {
      _preserve_corrupt_file();
      raw = _load_latest_backup();
      recovered = true;
    }
  }

  // What was read is used up by its normalisation, before the migration's save
  // needs memory of its own; what normalisation gives is already in saved form.
  bool migrate = true;
  json::object document =
      raw ? normalize_read_document(std::move(*raw), migrate) : normalize(json::object());
  raw.reset();
  if (migrate) {
    save_saved_form(document, false);
    log("Data migrated to schema " + std::to_string(SCHEMA_VERSION));
  }
  file_holds_loaded_ = migrate || !recovered;
  platform::release_free_memory();
  return document;
}

void JsonDataStore::save(json::object& document, bool create_backup) {
  document = normalize(document);
  save_saved_form(document, create_backup);
}

void JsonDataStore::save_saved_form(json::object& document, bool create_backup) {
  document["last_saved"] = core::now_text();
#ifndef NDEBUG
  if (core::to_json_indented(normalize(document)) != core::to_json_indented(document)) {
    throw std::logic_error("a document outside its saved form reached the store");
  }
#endif
  // The text goes to the file as it is written, a piece at a time: a large
  // notebook's text never stands whole in memory.
  core::AtomicWriteOptions durable;
  durable.durable = true;
  core::write_file_atomic_in_pieces(
      data_file_, [&](const core::TextSink& put) { core::write_json_indented(document, put); },
      durable);
  if (create_backup) _create_backup();
}

std::optional<json::object> JsonDataStore::reread() const {
  std::optional<json::object> stored = _read_json(data_file_);
  if (!stored) return std::nullopt;
  bool changed = false;
  return normalize_read_document(std::move(*stored), changed);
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

// Copies the data file to its partial name, keeping its modification time.
fs::path copy_to_partial(const fs::path& data_file, const fs::path& target) {
  fs::path partial = partial_sibling(target);
  core::OnFailure remove_partial([&] {
    std::error_code ec;
    fs::remove(partial, ec);
  });
  core::copy_file_keep_mtime(data_file, partial);
  return partial;
}

void move_into_place(const fs::path& partial, const fs::path& target) {
  std::error_code ec;
  fs::rename(partial, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw std::system_error(ec, "rename " + partial.string() + " to " + target.string());
  }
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
  remove_partial_copies(backup_dir_);
  fs::path target = backup_dir_ / ("notes_" + core::backup_stamp_micro() + ".json");
  fs::path partial = copy_to_partial(data_file_, target);

  // Pruning counts the new backup before it appears, so the folder never holds
  // more than MAX_BACKUPS dated backups, not even for a moment.
  std::vector<fs::path> dated = backup_candidates(true);
  if (std::find(dated.begin(), dated.end(), target) == dated.end()) {
    dated.insert(std::upper_bound(dated.begin(), dated.end(), target, std::greater<>()), target);
  }
  bool keep_new = true;
  for (std::size_t i = MAX_BACKUPS; i < dated.size(); ++i) {
    if (dated[i] == target) {
      keep_new = false;  // older than the rest, after the clock went back
      continue;
    }
    std::error_code ec;  // a copy that is already gone is no failure
    fs::remove(dated[i], ec);
  }
  if (keep_new) {
    move_into_place(partial, target);
  } else {
    std::error_code ec;
    fs::remove(partial, ec);
  }
  return target;
}

fs::path JsonDataStore::_preserve_corrupt_file() {
  fs::create_directories(backup_dir_);
  remove_partial_copies(backup_dir_);
  fs::path target = backup_dir_ / ("notes_corrupt_" + core::backup_stamp_second() + ".json");
  move_into_place(copy_to_partial(data_file_, target), target);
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
