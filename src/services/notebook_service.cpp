/*
 * Keeps one notebook document in memory under a single mutex, saves each change to the data file
 * and merges in what other writers put there. Edits go through commit_locked: it absorbs outside
 * changes, applies the change, saves, and rolls back if the change or the save throws. An outside
 * change is noticed when the file's stamp differs from the one recorded at the last read or write.
 * It is then three-way merged against a hard-linked common version, while sync conflict copies add
 * only records this computer never held. Reads build the public state by swapping the large record
 * arrays out of the document and back. edit_changes answers with differences against fingerprints
 * of its previous answer.
 */
#include "services/notebook_service.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/json_rules.h"
#include "core/log.h"
#include "core/scope_exit.h"
#include "core/time_stamp.h"
#include "notebook/records.h"
#include "notebook/status_pictures.h"
#include "notebook/three_way_merge.h"
#include "notebook/work_status.h"
#include "platform/media_types.h"

namespace quillmoor::services {

NotebookService::NotebookService(const platform::Locations& locations,
                                 const platform::ReleaseMetadata& release, WindowService& window,
                                 AgentSection agent_section)
    : locations_(locations),
      release_(release),
      window_(window),
      agent_section_(std::move(agent_section)),
      store_(locations.data_file, locations.backup_dir, locations.legacy_data_file,
             [](std::string_view message) { core::log_event(message); }) {
  // load runs before the watch exists, so no watcher callback can race the first read. The
  // callback takes lock_ itself.
  load();
  const std::string file_name = store_.data_file().filename().string();
  const std::string copy_prefix = store_.data_file().stem().string() + ".sync-conflict-";
  watch_.emplace(store_.data_file().parent_path(),
                 [this, file_name, copy_prefix](const std::string& changed) {
                   // Only the data file and its conflict copies lead to a merge. This process's
                   // own saves also reach here, but they record their stamp through
                   // note_file_locked, so absorb_changed_file_locked finds nothing new.
                   if (changed != file_name && !changed.starts_with(copy_prefix)) return;
                   std::lock_guard guard(lock_);
                   absorb_outside_changes_locked();
                 });
}

void NotebookService::load() {
  std::lock_guard guard(lock_);
  data_ = store_.load();
  // Snapshots the two status members so the code can tell whether fix_status_options changed
  // anything in memory. If it did, the file no longer holds data_. The first failed commit then
  // rolls back from an in-memory copy instead of rereading the unfixed file.
  const json::value options_before = core::stored_or(data_, "work_status_options", nullptr);
  const json::value current_before = core::stored_or(data_, "current_work_status", nullptr);
  notebook::fix_status_options(data_);
  file_holds_data_ = store_.file_holds_loaded() &&
                     core::stored_or(data_, "work_status_options", nullptr) == options_before &&
                     core::stored_or(data_, "current_work_status", nullptr) == current_before;
  note_file_locked();
  // Conflict copies a sync tool left while the program was not running bring the
  // records this computer never held; what it held is taken from the version it read
  // last time (the file may since have come from the other computer) before the file
  // as read now becomes the common version.
  const std::vector<fs::path> copies = sync_conflict_copies_locked();
  notebook::RecordIds held;
  if (!copies.empty()) held = held_record_ids_locked();
  keep_common_locked();
  if (!copies.empty()) absorb_sync_conflicts_locked(copies, held);
}

void NotebookService::note_locked(std::string_view kind, const std::string& text,
                                  const std::vector<std::string>& files,
                                  const std::string& undo_token) {
  json::array names;
  for (const std::string& name : files) names.emplace_back(name);
  // Ids rise for the life of the process and are never reused. A page can therefore tell which
  // notices it already showed, even after older ones drop off the deque. Only the last
  // kKeptNotices (10) notices are kept.
  json::object notice{
      {"id", ++notice_id_}, {"kind", kind}, {"text", text}, {"files", std::move(names)}};
  if (!undo_token.empty()) notice["undo_token"] = undo_token;
  notices_.push_back(std::move(notice));
  while (notices_.size() > kKeptNotices) notices_.pop_front();
}

json::object NotebookService::get_state_version() {
  std::lock_guard guard(lock_);
  // Merges any pending outside change first, so a page polling here sees outside_version_ move
  // even if the watcher missed an event.
  absorb_outside_changes_locked();
  json::array notices(notices_.begin(), notices_.end());
  return json::object{{"version", version_},
                      {"outside_version", outside_version_},
                      {"notices", std::move(notices)}};
}

// If the file cannot be stat'ed, stamp_ becomes empty. absorb_outside_changes_locked then does
// nothing until a later read or write records a stamp.
void NotebookService::note_file_locked() { stamp_ = core::file_stamp(store_.data_file()); }

void NotebookService::keep_common_locked() {
  // A hard link costs nothing and stays with this version when a writer replaces
  // the file; made under a temporary name, then renamed over the last one.
  const fs::path& common = locations_.common_version_file;
  const fs::path fresh = core::temp_sibling(common);
  std::error_code failed;
  fs::create_directories(common.parent_path(), failed);
  // Each error_code call resets `failed` on success, so only the link and the rename decide the
  // outcome. A leftover temporary name is removed first, because create_hard_link fails when its
  // target exists.
  fs::remove(fresh, failed);
  fs::create_hard_link(store_.data_file(), fresh, failed);
  if (!failed) fs::rename(fresh, common, failed);
  if (failed) {
    // Without it (another file system, say) a later merge keeps every record of both sides.
    fs::remove(common, failed);
    // Logged once per process, however often keeping the common version fails.
    if (!common_warned_) core::log_event("The notebook's common version cannot be kept here");
    common_warned_ = true;
  }
}

void NotebookService::absorb_outside_changes_locked() {
  // Before a stamp is recorded there is nothing to compare against, so neither the merge nor the
  // conflict-copy scan runs.
  if (!stamp_) return;
  absorb_changed_file_locked();
  const std::vector<fs::path> copies = sync_conflict_copies_locked();
  if (!copies.empty()) {
    absorb_sync_conflicts_locked(copies, held_record_ids_locked());
  }
}

std::optional<json::object> NotebookService::common_version_locked(const core::FileStamp& current) {
  // A version written in place over this one's common copy leaves no common version.
  const fs::path& common = locations_.common_version_file;
  const std::optional<core::FileStamp> common_stamp = core::file_stamp(common);
  // A shared inode means the data file was written in place through the link. The common copy then
  // holds the current file, not the older version.
  if (!common_stamp || common_stamp->inode == current.inode) return std::nullopt;
  std::optional<json::object> read = notebook::JsonDataStore::_read_json(common);
  if (!read) return std::nullopt;
  return store_.normalize(*read);
}

std::vector<fs::path> NotebookService::sync_conflict_copies_locked() {
  // A sync tool that saw the file changed on two computers at once keeps one version
  // as the file and the other beside it, as notes.sync-conflict-<when>-<device>.json.
  std::error_code failed;
  const fs::path folder = store_.data_file().parent_path();
  const std::string stem = store_.data_file().stem().string() + ".sync-conflict-";
  std::vector<fs::path> copies;
  // A directory error ends the scan quietly, and whatever was found so far is returned.
  for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(stem) && name.ends_with(".json")) copies.push_back(it->path());
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

notebook::RecordIds NotebookService::held_record_ids_locked() {
  // The version this computer last read and its own backups: between them every
  // record it held lately, including those deleted since.
  notebook::RecordIds ids;
  // A file that cannot be read adds no ids instead of failing the whole collection.
  auto take = [&](const fs::path& file) {
    if (std::optional<json::object> read = notebook::JsonDataStore::_read_json(file)) {
      notebook::collect_record_ids(*read, ids);
    }
  };
  take(locations_.common_version_file);
  std::error_code failed;
  for (fs::directory_iterator it(store_.backup_dir(), failed), end; !failed && it != end;
       it.increment(failed)) {
    const std::string name = it->path().filename().string();
    // Only notes_*.json files count as backups. The conflict_* versions written by
    // absorb_changed_file_locked are never taken as records this computer held.
    if (name.starts_with("notes_") && name.ends_with(".json")) take(it->path());
  }
  return ids;
}

void NotebookService::absorb_sync_conflicts_locked(const std::vector<fs::path>& copies,
                                                   const notebook::RecordIds& held) {
  for (const fs::path& copy : copies) {
    try {
      std::optional<json::object> read = notebook::JsonDataStore::_read_json(copy);
      std::size_t added = 0;
      if (read) {
        // An unreadable copy adds nothing but is still moved away below. With zero records added,
        // nothing is saved and neither version counter moves.
        added = notebook::add_records_only_in(data_, held, store_.normalize(*read));
      }
      if (added > 0) {
        notebook::fix_status_options(data_);
        ++version_;
        ++outside_version_;
        // Saved without a backup. Raising both counters tells polling pages to read the state
        // again.
        save_locked(false);
      }
      fs::create_directories(store_.backup_dir());
      // Moving the copy out of the data folder keeps the next scan from finding it again. If the
      // move throws, the copy stays and is scanned again on a later call.
      fs::rename(copy, store_.backup_dir() / copy.filename());
      core::log_event("A sync tool's conflict copy was merged (" + std::to_string(added) +
                      " records added) and moved to the backups: " + copy.filename().string());
      note_locked(
          "sync_conflict",
          added > 0
              ? "同步工具留下了一份冲突副本：其中 " + std::to_string(added) +
                    " 条记录已并入笔记本，副本已移到备份文件夹"
              : "同步工具留下了一份冲突副本，其中的内容笔记本里都已经有了；副本已移到备份文件夹",
          {copy.filename().string()});
    } catch (const std::exception& failure) {
      core::log_event(std::string("A sync tool's conflict copy could not be merged yet: ") +
                      failure.what());
    }
  }
}

void NotebookService::absorb_changed_file_locked() {
  const std::optional<core::FileStamp> now = core::file_stamp(store_.data_file());
  // An unchanged stamp means nothing to merge, and this covers this process's own saves.
  if (!now || *now == *stamp_) return;
  try {
    std::optional<json::object> theirs = store_.reread();
    if (!theirs) {
      // The stamp is taken as seen so an unreadable file is not retried on every call. With
      // file_holds_data_ false, the next commit copies data_ beforehand instead of rereading this
      // file.
      store_._preserve_corrupt_file();
      core::log_event("The data file was changed outside and cannot be read; kept aside");
      stamp_ = now;
      file_holds_data_ = false;
      return;
    }
    // Without a common version every record of both sides stays.
    std::optional<json::object> base = common_version_locked(*now);
    notebook::MergeResult merged =
        notebook::merge_notebooks(base.value_or(json::object()), data_, *theirs);
    // What the other writer wrote is the version both sides now know.
    keep_common_locked();
    std::vector<std::string> kept;
    if (!merged.conflicts.empty()) {
      // Each version that lost a field is kept whole, under a name that neither
      // pruning nor recovery takes for a backup of the notebook.
      const std::string stamp = core::backup_stamp_second();
      auto keep = [&](const json::object& version, const char* whose) {
        const std::string name = "conflict_" + stamp + "_" + whose + ".json";
        core::write_file_atomic(store_.backup_dir() / name, core::to_json_indented(version));
        core::log_event("Outside change merged with conflicts; a version is kept at " +
                        (store_.backup_dir() / name).string());
        kept.push_back(name);
      };
      // ours_lost marks a conflict where this side's value lost. Each losing side is kept whole,
      // so at most two files are written: "here" and "there".
      const bool here_lost = std::any_of(merged.conflicts.begin(), merged.conflicts.end(),
                                         [](const auto& conflict) { return conflict.ours_lost; });
      const bool there_lost = std::any_of(merged.conflicts.begin(), merged.conflicts.end(),
                                          [](const auto& conflict) { return !conflict.ours_lost; });
      if (here_lost) keep(data_, "here");
      if (there_lost) keep(*theirs, "there");
    } else {
      core::log_event("Outside change merged");
    }
    json::object result = store_.normalize(merged.merged);
    notebook::fix_status_options(result);
    ++version_;
    ++outside_version_;
    if (!kept.empty()) {
      note_locked("conflict",
                  "另一处也修改了笔记本：" + std::to_string(merged.conflicts.size()) +
                      " 处冲突已按较新的修改合并，另一版本已保存到备份文件夹",
                  kept);
    }
    // When the other writer's file already holds the merge (it had everything this
    // program had), it stays as it is: writing the same notebook again would only send
    // it back to the other computer, and from there again here.
    json::object same_as_theirs = result;
    // last_saved is copied from their file before comparing. A merge that equals their file apart
    // from that stamp therefore counts as the same.
    same_as_theirs["last_saved"] = core::stored_or(*theirs, "last_saved", "");
    if (same_as_theirs == *theirs) {
      // Takes their object and records the stamp without writing. The file is left untouched, and
      // no save travels back through the sync tool.
      data_ = std::move(*theirs);
      file_holds_data_ = true;
      stamp_ = now;
      return;
    }
    data_ = std::move(result);
    file_holds_data_ = false;
    // Saved without a backup. save_locked records the new stamp, so the watcher event from this
    // very write finds nothing to merge.
    save_locked(false);
  } catch (const std::exception& failure) {
    // On failure stamp_ keeps its old value, so the next call sees the change again and retries
    // the merge.
    core::log_event(std::string("Outside change could not be merged yet: ") + failure.what());
  }
}

json::object NotebookService::copy() {
  std::lock_guard guard(lock_);
  return data_;
}

void NotebookService::save_locked(bool create_backup) {
  // If the save throws, the flag is cleared, because the file's content is then unknown.
  core::OnFailure unsure([this] { file_holds_data_ = false; });
  store_.save_saved_form(data_, create_backup);
  file_holds_data_ = true;
  note_file_locked();
}

void NotebookService::commit(const Change& change, bool create_backup) {
  std::lock_guard guard(lock_);
  commit_locked(change, create_backup);
}

void NotebookService::commit_locked(const Change& change, bool create_backup) {
  absorb_outside_changes_locked();
  // While the file holds the document, a failure reads it back instead of every
  // change paying for a copy of the whole notebook beforehand.
  std::optional<json::object> before;
  // After a load that fixed the status options, file_holds_data_ is false and this commit copies
  // data_ first. After any successful save it is true, and a failure rereads the file instead.
  if (!file_holds_data_) before = data_;
  try {
    change(data_);
    ++version_;
    // Saved without a backup inside the try. The backup is made after the try, so a failing backup
    // throws to the caller but does not undo a change already saved.
    store_.save_saved_form(data_, false);
    file_holds_data_ = true;
    note_file_locked();
  } catch (...) {
    roll_back_locked(std::move(before));
    throw;
  }
  if (create_backup) store_._create_backup();
}

void NotebookService::roll_back_locked(std::optional<json::object> before) {
  if (before) {
    data_ = std::move(*before);
    return;
  }
  // If the reread also fails, data_ keeps the partly changed document. file_holds_data_ then
  // becomes false, so the next commit takes a copy before changing anything.
  if (std::optional<json::object> saved = store_.reread()) {
    data_ = std::move(*saved);
    return;
  }
  file_holds_data_ = false;
  core::log_event("Notebook roll-back could not read the data file back");
}

core::JsonText NotebookService::edit(const Change& change) {
  std::lock_guard guard(lock_);
  commit_locked(change, true);
  return public_state_text_locked();
}

// No save and no merge of outside changes. Raising version_ makes pages read the state again.
// Clearing the flag makes the next failed commit roll back from a copy, not from the older file.
void NotebookService::adjust(const std::function<bool(json::object&)>& change) {
  std::lock_guard guard(lock_);
  if (change(data_)) {
    file_holds_data_ = false;
    ++version_;
  }
}

std::optional<fs::path> NotebookService::status_image_path_locked(std::string_view status) {
  return notebook::status_picture_path(
      data_, status,
      {locations_.status_dir, locations_.default_status_working_image,
       locations_.default_status_thinking_image});
}

json::object NotebookService::state_without_records_locked() {
  auto stored = [&](std::string_view key, json::value def) {
    return core::stored_or(data_, key, def);
  };
  std::string current_status =
      core::as_text(stored("current_work_status", notebook::DEFAULT_STATUS_WORKING));

  std::size_t total = 0, completed = 0;
  if (const json::value* todos = core::member(data_, "todos"); todos && todos->is_array()) {
    for (const auto& todo : todos->get_array()) {
      ++total;
      if (todo.is_object() && core::member_is_flag(todo.get_object(), "done", true)) {
        ++completed;
      }
    }
  }

  std::error_code ec;
  json::object settings;
  settings["always_on_top"] = core::truthy_member(data_, "always_on_top");
  // A failure to check the shortcut reads as false, not as an error.
  settings["startup_enabled"] = fs::exists(locations_.startup_shortcut, ec);
  settings["offwork_time"] = stored("offwork_time", "18:30");
  settings["theme"] = stored("theme", "classic");
  settings["data_file"] = store_.data_file().string();
  settings["backup_dir"] = store_.backup_dir().string();

  json::object state;
  state["schema_version"] = stored("schema_version", notebook::SCHEMA_VERSION);
  state["user"] = stored("user", json::object());
  state["memo"] = stored("memo", "");
  // Placeholders that with_public_state_locked swaps the document's arrays into. Because the keys
  // already exist, a list missing from the document still shows as empty.
  state["todos"] = json::array();
  state["work_records"] = json::array();
  state["last_saved"] = stored("last_saved", "");
  state["settings"] = std::move(settings);
  state["work_status_options"] =
      stored("work_status_options", notebook::normalize_status_options(nullptr));
  state["current_work_status"] = current_status;
  state["current_status_image"] =
      platform::image_data_url(status_image_path_locked(current_status));
  state["projects"] = json::array();
  state["focus_sessions"] = json::array();
  state["metrics"] =
      json::object{{"total", total}, {"completed", completed}, {"pending", total - completed}};
  return state;
}

namespace {

// The large arrays of the public state, lent from the document rather than copied.
constexpr std::string_view kLentRecords[] = {"todos", "work_records", "projects", "focus_sessions"};

}  // namespace

template <class Use>
auto NotebookService::with_public_state_locked(Use&& use) {
  json::object state = state_without_records_locked();
  // Values of one storage swap in constant time; each goes back on every way out.
  struct Lent {
    json::value* stored;
    json::value* shown;
  };
  std::vector<Lent> lent;
  for (std::string_view key : kLentRecords) {
    // Only lists present in data_ are lent; the rest stay as empty arrays. state[key] finds a key
    // that already exists and inserts nothing, so the collected pointers stay valid.
    json::value* stored = data_.if_contains(key);
    if (stored != nullptr) lent.push_back({stored, &state[key]});
  }
  struct GiveBack {
    std::vector<Lent>& lent;
    ~GiveBack() {
      // Runs on return and when use throws alike. Swapping each pair a second time puts the arrays
      // back, so data_ is never left emptied.
      for (Lent& each : lent) each.stored->swap(*each.shown);
    }
  };
  for (Lent& each : lent) each.stored->swap(*each.shown);
  GiveBack give_back{lent};
  // The return value is built before give_back restores the arrays. A lambda that returns state
  // (as public_state_locked's does) therefore copies the lent arrays while they are still there.
  return use(std::as_const(state));
}

json::object NotebookService::public_state_locked() {
  absorb_outside_changes_locked();
  return with_public_state_locked([](const json::object& state) { return state; });
}

core::JsonText NotebookService::public_state_text_locked() {
  absorb_outside_changes_locked();
  return with_public_state_locked([this](const json::object& state) {
    // Room for the text and the host's few bytes around it, so neither grows it by a
    // copy; the first time, the data file's size is more than enough (pages
    // reserved but never written cost no memory).
    std::size_t room = state_size_ + state_size_ / 16;
    if (state_size_ == 0) {
      std::error_code ec;
      const auto file_size = fs::file_size(store_.data_file(), ec);
      room = ec ? 0 : static_cast<std::size_t>(file_size);
    }
    core::JsonText text{core::to_json_compact(state, room)};
    // Recorded so the next answer can be laid out in one buffer.
    state_size_ = text.compact.size();
    return text;
  });
}

json::object NotebookService::public_state() {
  std::lock_guard guard(lock_);
  return public_state_locked();
}

core::JsonText NotebookService::changes_answer_locked(bool page_knows) {
  absorb_outside_changes_locked();
  json::object small = state_without_records_locked();
  PagePrints now;
  now.version = version_;
  // Every member except the four record lists gets one fingerprint. The lists get per-record
  // prints below.
  for (const auto& member : small) {
    const bool listed = std::find(std::begin(kLentRecords), std::end(kLentRecords), member.key()) !=
                        std::end(kLentRecords);
    if (!listed) now.members.emplace(member.key(), notebook::fingerprint(member.value()));
  }
  static const json::array kNone;
  auto list_of = [&](std::string_view key) -> const json::array& {
    const json::value* list = data_.if_contains(key);
    return list != nullptr && list->is_array() ? list->get_array() : kNone;
  };
  for (std::string_view key : kLentRecords) {
    now.lists.emplace(key, notebook::record_prints(list_of(key)));
  }
  // With no earlier answer, or a page that does not know the last one, the whole public state is
  // sent.
  const bool knows = page_knows && page_prints_.has_value();
  std::string text;
  if (!knows) {
    // public_state_text_locked checks again for outside changes and updates state_size_ as a side
    // effect.
    text = "{\"version\":" + std::to_string(version_) +
           ",\"full\":" + public_state_text_locked().compact + "}";
  } else {
    json::object members;
    for (const auto& member : small) {
      const auto print = now.members.find(member.key());
      if (print == now.members.end()) continue;
      const auto before = page_prints_->members.find(member.key());
      // Members whose fingerprint is new or has changed are sent whole. Unchanged members are left
      // out.
      if (before == page_prints_->members.end() || before->second != print->second) {
        members.emplace(member.key(), member.value());
      }
    }
    json::object lists;
    for (std::string_view key : kLentRecords) {
      const auto before = page_prints_->lists.find(key);
      // A list with no earlier prints is compared against empty prints. A list with no change
      // (empty optional) is left out of records.
      const notebook::RecordPrints none;
      std::optional<json::object> change =
          notebook::record_changes(before != page_prints_->lists.end() ? before->second : none,
                                   now.lists.find(key)->second, list_of(key));
      if (change) lists.emplace(key, std::move(*change));
    }
    text = core::to_json_compact(json::object{
        {"version", version_}, {"state", std::move(members)}, {"records", std::move(lists)}});
  }
  // The prints of this answer, full or partial, replace the old ones. The page's next
  // known_version must therefore be this answer's version.
  page_prints_ = std::move(now);
  return core::JsonText{std::move(text)};
}

core::JsonText NotebookService::edit_changes(const json::value& name, const json::value& args,
                                             const json::value& known_version) {
  const Change change = page_edit(core::as_text(name), args);
  const std::optional<std::int64_t> known =
      known_version.is_null() ? std::nullopt : core::as_integer(known_version);
  std::lock_guard guard(lock_);
  // Decided before commit_locked raises version_. For example, if the last answer carried version
  // 7 and the page sends 7, the commit makes it 8 and the answer holds what changed since 7. A
  // negative or different value gets the full state.
  const bool page_knows = known && page_prints_ && *known >= 0 &&
                          static_cast<std::uint64_t>(*known) == page_prints_->version;
  // If the change is refused, page_prints_ is untouched and the page's known version still
  // matches.
  commit_locked(change, true);
  return changes_answer_locked(page_knows);
}

core::JsonText NotebookService::public_state_text() {
  std::lock_guard guard(lock_);
  return public_state_text_locked();
}

core::JsonText NotebookService::get_state_text() {
  // Logged before the lock is taken.
  core::log_event("Frontend requested application state");
  return public_state_text();
}

}  // namespace quillmoor::services
