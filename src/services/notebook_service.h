// The notebook: the document, its file and backups, and every call that edits it
// through the notebook's rules. It owns the document for the life of the process;
// every read or change of it happens under its lock, which no other service's
// lock is ever taken under.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "notebook/data_store.h"
#include "notebook/record_changes.h"
#include "notebook/three_way_merge.h"
#include "platform/file_watch.h"
#include "platform/paths.h"
#include "platform/release_metadata.h"
#include "services/window_service.h"

namespace quillmoor::services {

namespace fs = std::filesystem;

// A change of the document; throwing refuses it.
using Change = std::function<void(json::object&)>;

class NotebookService {
 public:
  // What the diagnostics say of the assistant's settings, asked when they are made.
  using AgentSection = std::function<json::object()>;

  // Creates the store and loads the document. Failures (an unwritable data folder,
  // say) reach the caller.
  NotebookService(const platform::Locations& locations, const platform::ReleaseMetadata& release,
                  WindowService& window, AgentSection agent_section);
  NotebookService(const NotebookService&) = delete;
  NotebookService& operator=(const NotebookService&) = delete;

  // Several reads and changes as one unit, for as long as the lock is held.
  class Unit {
   public:
    json::object& document() { return notebook_.data_; }
    // As NotebookService::commit, inside the unit.
    void commit(const Change& change, bool create_backup = true) {
      notebook_.commit_locked(change, create_backup);
    }
    // Saves the document as it is now.
    void save(bool create_backup) { notebook_.save_locked(create_backup); }
    json::object public_state() { return notebook_.public_state_locked(); }
    // A change made by another writer through this program (an outside tool): the
    // page reads the state again and shows `text`, with an undo when a token is given.
    void note_outside_change(const std::string& text, const std::string& undo_token) {
      ++notebook_.outside_version_;
      notebook_.note_locked("outside_tool", text, {}, undo_token);
    }

   private:
    friend class NotebookService;
    explicit Unit(NotebookService& notebook) : notebook_(notebook) {}
    NotebookService& notebook_;
  };

  // Runs `work` with the document held, handing it a Unit.
  template <class Work>
  auto hold(Work&& work) {
    std::lock_guard guard(lock_);
    Unit unit(*this);
    return work(unit);
  }
  // Runs `read` on the document as it is now.
  template <class Read>
  auto read(Read&& read) {
    std::lock_guard guard(lock_);
    absorb_outside_changes_locked();
    return read(std::as_const(data_));
  }
  // A copy of the document as it is now.
  json::object copy();

  // Changes the document and saves it. When the change is refused or the notebook
  // file cannot be written, the document is put back as it was before the call,
  // so nothing the user was told failed shows up later. A backup that fails after
  // the file was written fails the call; the change stays saved.
  void commit(const Change& change, bool create_backup = true);
  // commit with a backup, answering the public state.
  core::JsonText edit(const Change& change);
  // A change kept in memory only, saved with the next save; `change` answers
  // whether it changed anything.
  void adjust(const std::function<bool(json::object&)>& change);

  json::object public_state();
  // The public state as compact text, written from the document without copying it.
  core::JsonText public_state_text();
  // One of the page's editing calls by its name and arguments ("add_todo", [...]),
  // answering only what changed since the answer whose `version` the page gives as
  // `known_version`: {version, state: {changed members}, records: {list: change}}
  // (changes as notebook/record_changes.h tells them). Without a known version, or
  // with another than the last answered, it answers {version, full: public state}.
  core::JsonText edit_changes(const json::value& name, const json::value& args,
                              const json::value& known_version);
  // get_state as hosts answer it; logs the request.
  core::JsonText get_state_text();
  // {version, outside_version, notices}: `version` changes with every change of the
  // notebook, `outside_version` only with those of another writer (a sync tool,
  // another program) merged in, so a page asks cheaply whether to read the state
  // again; `notices` are the last things about such changes the user should know
  // (a conflict and where the other version is kept), each with a rising id.
  json::object get_state_version();

  // Editing: state calls that save with a backup and answer the public state.
  core::JsonText save_memo(const json::value& memo);
  core::JsonText update_user(const json::value& patch);
  core::JsonText add_work_record(const json::value& payload);
  core::JsonText update_work_record(const json::value& record_id, const json::value& patch);
  core::JsonText delete_work_record(const json::value& record_id);
  core::JsonText add_todo(const json::value& payload);
  core::JsonText update_todo(const json::value& todo_id, const json::value& patch);
  core::JsonText reorder_todos(const json::value& todo_ids);
  core::JsonText delete_todo(const json::value& todo_id);
  core::JsonText clear_completed();
  core::JsonText restore_todos(const json::value& entries);
  core::JsonText add_project(const json::value& payload);
  core::JsonText update_project(const json::value& project_id, const json::value& patch);
  core::JsonText delete_project(const json::value& project_id);

  // Work status, settings, focus and the daily report.
  core::JsonText set_work_status(const json::value& status);
  core::JsonText add_work_status(const json::value& name);
  json::object remove_work_status(const json::value& status);
  core::JsonText update_settings(const json::value& patch);
  core::JsonText complete_focus_session(const json::value& minutes, const json::value& task);
  std::string generate_daily_report();

  // Taking care of the data: a backup now, export, restore, diagnostics, our folders.
  json::object create_backup();
  bool export_data();
  json::object restore_data();
  json::value export_diagnostics();
  bool open_data_folder();
  bool open_release_notes();

 private:
  void load();
  // Brings in what another writer (a sync tool, a restore by hand) put into the data
  // file since this process last read or wrote it: merged with the document by
  // record and field (notebook/three_way_merge.h), with the version this process
  // last read from the file as the common one, and saved. A conflict keeps the other
  // version whole in a backup named conflict_…; a file that cannot be read
  // is kept aside and not merged. A failure here is only logged: the document in
  // memory stays and the next save tries again.
  void absorb_outside_changes_locked();
  // After this process read or wrote the data file: its stamp, by which the next
  // change of another writer shows.
  void note_file_locked();
  // Something about another writer's change the user should know, for the page; `files`
  // names what was kept in the backups folder.
  void note_locked(std::string_view kind, const std::string& text,
                   const std::vector<std::string>& files, const std::string& undo_token = "");
  // The data file changed by another writer, merged (see above).
  void absorb_changed_file_locked();
  // A sync tool's conflict copies beside the data file, oldest first.
  std::vector<fs::path> sync_conflict_copies_locked();
  // The records only `copies` have (none of `held`) are added, and each copy moves to
  // the backups folder.
  void absorb_sync_conflicts_locked(const std::vector<fs::path>& copies,
                                    const notebook::RecordIds& held);
  // The version this process last read from the data file, unless `current` is that
  // very file (rewritten in place) or it cannot be read.
  std::optional<json::object> common_version_locked(const core::FileStamp& current);
  // The ids of the records this computer held lately: in the version it last read
  // from the data file and in its backups.
  notebook::RecordIds held_record_ids_locked();
  // After this process read a version of the data file that another writer may also
  // have (at start, at a merge): a second name for it, outside the data folder, that
  // keeps it as the common version of the next merge.
  void keep_common_locked();
  void save_locked(bool create_backup);
  void commit_locked(const Change& change, bool create_backup);
  // After a failed change: the document before it, from `before` when a copy was
  // taken, else read back from the data file.
  void roll_back_locked(std::optional<json::object> before);
  // The real path of a status's picture, only ever inside the status folder or the
  // default pictures' folder; nothing for any other path.
  std::optional<fs::path> status_image_path_locked(std::string_view status);
  // The public state with its large record arrays still empty.
  json::object state_without_records_locked();
  // Hands the public state to `use` with the document's large arrays lent to it.
  template <class Use>
  auto with_public_state_locked(Use&& use);
  json::object public_state_locked();
  core::JsonText public_state_text_locked();
  // The change an editing call makes, by the call's name and its arguments (copied
  // into it); UserError for a name that is no editing call.
  static Change page_edit(std::string_view name, const json::value& args);
  // The answer of edit_changes, and the prints of what it tells the page.
  core::JsonText changes_answer_locked(bool page_knows);
  void set_startup(bool enabled);

  const platform::Locations& locations_;
  const platform::ReleaseMetadata& release_;
  WindowService& window_;
  AgentSection agent_section_;
  std::mutex lock_;
  notebook::JsonDataStore store_;
  json::object data_;
  // Whether the data file holds data_ as it is (normalised), which every save
  // and a load that needed no adjustment in memory leave true.
  bool file_holds_data_ = false;
  // The length of the last public state written, to lay out the next in one buffer.
  std::size_t state_size_ = 0;
  // The data file as this process last read or wrote it; nothing before the first.
  std::optional<core::FileStamp> stamp_;
  bool common_warned_ = false;
  std::uint64_t version_ = 1;
  std::uint64_t outside_version_ = 0;
  // What edit_changes last answered the page, by fingerprints: the version of that
  // answer, each member of the state outside the record lists, each record list.
  struct PagePrints {
    std::uint64_t version = 0;
    std::map<std::string, std::uint64_t, std::less<>> members;
    std::map<std::string, notebook::RecordPrints, std::less<>> lists;
  };
  std::optional<PagePrints> page_prints_;
  static constexpr std::size_t kKeptNotices = 10;
  std::deque<json::object> notices_;
  std::uint64_t notice_id_ = 0;
  // Another writer's change of the data file (or a sync tool's conflict copy beside
  // it) is merged as soon as it lands, not only at the next call. Last, so that its
  // thread ends before anything it uses.
  std::optional<platform::FileWatch> watch_;
};

}  // namespace quillmoor::services
