// JsonDataStore keeps the notebook document in one file, notes.json: it loads
// (adopting a legacy file, preserving a damaged one, recovering from the newest
// readable backup), saves the whole document atomically and keeps rolling backups.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillmoor::notebook {

namespace fs = std::filesystem;

using Logger = std::function<void(std::string_view)>;

// The backup folder keeps at most this many dated copies.
inline constexpr std::size_t MAX_BACKUPS = 30;

class JsonDataStore {
 public:
  JsonDataStore(fs::path data_file, fs::path backup_dir, std::optional<fs::path> legacy_file = {},
                Logger logger = {});

  // The normalised document; writes it back when normalisation changed what was read.
  json::object load();
  // Whether the data file holds what the last load returned. Not so after a
  // recovery from a backup that needed no change: the damaged file stays until the
  // first save.
  bool file_holds_loaded() const { return file_holds_loaded_; }
  json::object normalize(const json::value& value) const;
  json::object normalize(const json::object& value) const;
  // Normalises, stamps last_saved, replaces the caller's object by what is written,
  // writes it atomically and, when asked, adds a backup. Failures reach the caller.
  void save(json::object& document, bool create_backup = true);
  // save for a document already in saved form (what load and save hand back, changed
  // only through the notebook's editing rules, which keep that form): the same file,
  // without normalising the whole document again. Debug builds check the form and
  // refuse a document outside it.
  void save_saved_form(json::object& document, bool create_backup = true);
  // What the data file holds now, normalised; nothing when it cannot be read.
  std::optional<json::object> reread() const;

  const fs::path& data_file() const { return data_file_; }
  const fs::path& backup_dir() const { return backup_dir_; }

  // A copy of the data file as a dated backup, then pruning; returns its path.
  // The copy is made under a hidden name and renamed into place once pruning has
  // made room, so the folder never holds a partial backup nor more than
  // MAX_BACKUPS dated ones; partial copies a stop left behind are removed first.
  fs::path _create_backup();
  // The object in the file; nothing when the file cannot be read, is not UTF-8
  // JSON or its root is not an object.
  static std::optional<json::object> _read_json(const fs::path& path);
  fs::path _preserve_corrupt_file();
  std::optional<json::object> _load_latest_backup();

 private:
  // Backups and corrupt copies (notes_*.json), newest first within each kind and
  // corrupt copies first.
  std::vector<fs::path> backup_candidates(bool dated_only) const;
  void log(std::string_view message) const;

  fs::path data_file_;
  fs::path backup_dir_;
  std::optional<fs::path> legacy_file_;
  Logger logger_;
  bool file_holds_loaded_ = false;
};

}  // namespace quillmoor::notebook
