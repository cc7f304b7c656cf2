// DesktopApi: the one bridge object. It owns the notebook document for the life
// of the process; every read or change of it happens under _lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "account/auth_store.h"
#include "agent/agent_config.h"
#include "assistant/action_execution.h"
#include "assistant/stream_jobs.h"
#include "bridge/window.h"
#include "core/json.h"
#include "core/worker_pool.h"
#include "memory/codex_import.h"
#include "notebook/data_store.h"
#include "platform/paths.h"
#include "platform/release_metadata.h"

namespace quillmoor::bridge {

namespace fs = std::filesystem;

// Enough threads for the window's calls beside a few answers streaming at once.
inline constexpr std::size_t kBridgeWorkers = 48;

class DesktopApi {
 public:
  // Creates the store, loads the document and logs "Desktop API initialized".
  // Failures (an unwritable data folder, say) reach the caller.
  explicit DesktopApi(platform::Locations locations);
  // Stops the running answers, waits for every call and job on the workers, then
  // lets the rest go.
  ~DesktopApi();
  DesktopApi(const DesktopApi&) = delete;
  DesktopApi& operator=(const DesktopApi&) = delete;

  // Binds the window; a stored always-on-top setting takes effect at once.
  void bind_window(std::shared_ptr<Window> window);
  // Logs what the page sees of the bridge; runs after every page load.
  void log_bridge_state();

  json::object get_state();
  // get_state as hosts answer it: written straight from the document.
  core::JsonText get_state_text();

  // Notebook editing: state calls that save with a backup and return the public state.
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

  // Model and agent settings.
  json::object get_ai_settings();
  json::object get_agent_config();
  json::object update_ai_settings(const json::value& payload);
  json::object update_agent_config(const json::value& payload);
  // The configuration view, or an envelope when no folder could be taken.
  json::value choose_agent_workspace_folder();
  bool open_agent_config();
  json::object test_ai_connection();
  json::object diagnose_agent_config();
  // Copies the model section of the agent configuration into the document's model
  // settings, keeping the protected key; in memory only.
  void _sync_ai_config_from_agent();
  // A copy of the agent configuration in force.
  json::object agent_config_copy();
  // Prompt skills: envelope calls answering with the skill state {ok, items,
  // workspace_instructions}.
  json::object get_agent_skill_state();
  json::object install_agent_skill();
  json::object set_agent_skill_enabled(const json::value& payload);
  json::object remove_agent_skill(const json::value& skill_id);
  // The enabled skill identifiers in force.
  json::array _enabled_skills();
  // Under the lock: the new enabled list from the current one, saved through
  // update_agent_config.
  void _change_enabled_skills(const std::function<json::array(json::array)>& change);
  // The conversation history the page keeps in the notebook; saved without a
  // dated backup.
  json::array get_copilot_history();
  bool save_copilot_history(const json::value& payload);
  bool clear_copilot_history();
  // Asking the assistant: whole, or streamed through a job the page polls.
  json::object copilot_chat(const json::value& payload);
  json::object start_copilot_stream(const json::value& payload);
  json::object poll_copilot_stream(const json::value& job_id);
  bool cancel_copilot_stream(const json::value& job_id);
  // Carrying out an action the user approved (a tool's output, or a write action
  // with its undo token), and undoing one of the last ten.
  json::object execute_agent_action(const json::value& payload);
  json::object undo_agent_action(const json::value& token);
  // Agent memories: envelope calls answering with the memory state; the import
  // reads the Codex folder outside the lock and replaces every Codex memory.
  json::object get_agent_memory_state();
  json::object choose_agent_memory_folder();
  json::object sync_codex_memories(const json::value& payload);
  json::object set_agent_memory_selection(const json::value& payload);
  json::object clear_agent_memories(const json::value& provider);
  // How far the latest import has come.
  json::object get_codex_import_progress();
  json::object _sync_codex_memories(const json::value& payload, std::stop_token stop);
  // Imports the stored selection again; a failure is only logged.
  void _sync_selected_codex_on_startup(std::stop_token stop);
  // Starts the start-up import on its own thread when a selection is stored.
  void _start_codex_startup_sync();
  // The system prompt for `query` from the document and the agent configuration
  // in force; its callers hold the lock.
  std::string _agent_system_prompt(std::string_view query);
  // Local account: envelope calls answering with the account state; the name of
  // the signed-in account is copied into the notebook's user record.
  json::object get_auth_state();
  json::object register_account(const json::value& payload);
  json::object login_account(const json::value& payload);
  json::object logout_account();
  json::object update_account(const json::value& payload);
  json::object choose_account_avatar();
  json::object remove_account_avatar();
  // The store state with the avatar path replaced by the picture as a data URL.
  json::object _public_auth_state();
  // Puts the signed-in account's name into the notebook's user record and saves.
  void _copy_account_name();
  // Work status, settings, focus, report; backup, export, restore, diagnostics
  // (status_settings.cpp, daily_report.cpp, backup_restore.cpp, diagnostics_export.cpp).
  core::JsonText set_work_status(const json::value& status);
  core::JsonText add_work_status(const json::value& name);
  json::object remove_work_status(const json::value& status);
  core::JsonText update_settings(const json::value& patch);
  core::JsonText complete_focus_session(const json::value& minutes, const json::value& task);
  std::string generate_daily_report();
  void _set_startup(bool enabled);
  json::object create_backup();
  bool export_data();
  json::value export_diagnostics();
  json::object restore_data();
  bool open_data_folder();
  bool open_release_notes();
  // The agent configuration the diagnostics describe (the four sections): the
  // defaults until the bridge holds the loaded agent configuration.
  json::object diagnostic_agent_section();
  // Frameless window control: the page's own title bar, buttons and borders.
  // These touch no document state and take no lock.
  bool begin_resize(const json::value& edge);
  // Raises UserError when a value is not a number.
  bool resize_window(const json::value& width, const json::value& height, const json::value& x,
                     const json::value& y);
  bool window_action(const json::value& action);
  // A desktop notification through the bound window: {shown: true} when the
  // desktop shows it, {shown: false, use_page: true} when the page must show
  // its own. Raises UserError for an empty title.
  json::object notify_desktop(const json::value& title, const json::value& body);
  std::int64_t _native_window_handle();

  void _load();
  void _save(bool create_backup = true);
  // The real path of a status's picture, only ever inside the status folder or the
  // default pictures' folder; nothing for any other path.
  std::optional<fs::path> _status_image_path(std::string_view status);
  json::object _public_state();
  // The public state as compact text, written from the document without copying it.
  core::JsonText _public_state_text();
  // The document's array under `key`, created empty when missing.
  json::array& _records(std::string_view key);
  // Saves with a backup and returns the public state: the end of every state call.
  json::object _saved_state();
  // Changes the document under the lock and saves it. When the change is refused
  // or the notebook file cannot be written, the document is put back as it was
  // before the call, so nothing the user was told failed shows up later. A backup
  // that fails after the file was written fails the call; the change stays saved.
  void _commit(const std::function<void(json::object&)>& change, bool create_backup = true);
  // After a failed change: the document before it, from `before` when a copy was
  // taken, else read back from the data file.
  void _roll_back(std::optional<json::object> before);
  // Saves `agent_config` as the agent configuration file, then _commit(change);
  // when the notebook cannot be saved, the file and the configuration in force
  // go back to what they were.
  void _commit_settings(const json::object& agent_config,
                        const std::function<void(json::object&)>& change);
  // _commit with a backup, answering the public state.
  core::JsonText _edit(const std::function<void(json::object&)>& change);

  // Runs `work` under the bridge lock and returns its result.
  template <class Work>
  auto with_lock(Work&& work) {
    std::lock_guard guard(_lock);
    return work();
  }

  const platform::Locations& locations() const { return _locations; }
  const platform::ReleaseMetadata& release() const { return _release; }
  // The bound window, or null while none is bound.
  std::shared_ptr<Window> window();
  // A copy of the document as it is now.
  json::object document_copy();
  // The threads that run the window's calls and the assistant's streams.
  core::WorkerPool& workers() { return _workers; }
  // Stops the running answers and waits for every job on the workers; later jobs
  // are refused. The end of every host.
  void stop_work();

 private:
  // The public state with its large record arrays still empty.
  json::object _state_without_records();
  // Hands the public state to `use` with the document's large arrays lent to it.
  template <class Use>
  auto _with_public_state(Use&& use);

  platform::Locations _locations;
  platform::ReleaseMetadata _release;
  std::recursive_mutex _lock;
  std::shared_ptr<Window> _window;
  notebook::JsonDataStore _store;
  json::object _data;
  // Whether the data file holds _data as it is (normalised), which every save
  // and a load that needed no adjustment in memory leave true.
  bool _file_holds_data = false;
  // The length of the last public state written, to lay out the next in one buffer.
  std::size_t _state_size = 0;

  // Local account.
  account::LocalAuthStore _auth;

  agent::AgentConfigStore _agent_store;
  json::object _agent_config;

  // The snapshots that undo the last ten actions; in memory only.
  assistant::UndoRing _undo_ring;

  // The assistant's streaming jobs, shared with their workers.
  std::shared_ptr<assistant::StreamJobBoard> _stream_jobs =
      std::make_shared<assistant::StreamJobBoard>();

  // The progress of the latest Codex import.
  std::mutex _progress_lock;
  std::shared_ptr<memory::ImportProgress> _codex_progress;

  // Asked to stop and joined before anything it uses goes; an import asked to
  // stop ends after the block it is reading and stores nothing.
  std::jthread _codex_startup_sync;

  // Last, so it is finished before anything its jobs use goes.
  core::WorkerPool _workers{kBridgeWorkers, 0};
};

}  // namespace quillmoor::bridge
