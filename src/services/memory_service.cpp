/*
 * Serves the page's agent-memory calls. Each call reads what it needs from the notebook, scans the
 * Codex folder without holding the notebook, then commits any change without a backup. It answers
 * with a fresh memory state plus the listed sessions. sync does the work for both the page's
 * import and the startup thread. It publishes a new progress object under progress_lock_ before
 * importing, so get_codex_import_progress can read it while the import runs. Only the startup path
 * passes a stop token; the ImportStopped that follows a stop is rethrown past the envelope, and
 * only sync_on_startup absorbs it.
 */
#include "services/memory_service.h"

#include <pthread.h>

#include <filesystem>

#include "core/json_rules.h"
#include "core/log.h"
#include "memory/codex_import.h"
#include "memory/memory_state.h"
#include "notebook/assistant_records.h"
#include "services/envelope.h"

namespace quillmoor::services {

namespace {

constexpr const char* kWrongSelection = "指定任务格式不正确";

// The provider a clear applies to: "codex" unless the page names another.
std::string provider_of(const json::value& provider) {
  // A null provider means the page named none, so the clear applies to "codex"; any other value is
  // turned into text by as_text.
  if (provider.is_null()) return "codex";
  return core::as_text(provider);
}

}  // namespace

MemoryService::MemoryService(NotebookService& notebook, WindowService& window)
    : notebook_(notebook), window_(window) {}

json::object MemoryService::get_agent_memory_state() {
  json::object state =
      notebook_.read([](const json::object& doc) { return memory::memory_state(doc); });
  // The sessions are listed after read has returned, so the folder scan does not hold the
  // notebook; the root comes from the state just read.
  state["available_items"] =
      memory::list_codex_sessions(core::as_text(state["codex_root"]), memory::kShownListing);
  return state;
}

json::object MemoryService::choose_agent_memory_folder() {
  // Refuses before opening the dialog when no window is bound; the dialog's own kNoWindow outcome
  // is checked again below.
  if (!window_.current()) return Envelope::refused(WINDOW_NOT_READY);
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kFolder;
  request.directory = notebook::default_codex_root();
  const DialogAnswer answer = window_.ask_file_dialog(request);
  if (answer.outcome == DialogAnswer::Outcome::kNoWindow)
    return Envelope::refused(WINDOW_NOT_READY);
  // A cancelled dialog is not a failure: the unchanged state is returned.
  if (!answer.chosen()) return get_agent_memory_state();
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::canonical(answer.first(), ec);
  // canonical fails on a path that does not exist, and is_directory then refuses an existing path
  // that is not a folder.
  if (ec || !std::filesystem::is_directory(folder, ec)) return Envelope::refused("选择的目录无效");
  try {
    notebook_.commit([&](json::object& doc) { memory::store_codex_root(doc, folder.string()); },
                     /*create_backup=*/false);
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "choose_agent_memory_folder"));
  }
  return get_agent_memory_state();
}

json::object MemoryService::sync_codex_memories(const json::value& payload) {
  return sync(payload, {});
}

json::object MemoryService::sync(const json::value& payload, std::stop_token stop) {
  try {
    const json::object& request = core::object_view(payload);
    json::object settings;
    std::string stored_root;
    std::int64_t max_sessions = 0;
    notebook_.read([&](const json::object& doc) {
      settings = memory::memory_settings(doc);
      stored_root = memory::stored_codex_root(doc);
      max_sessions = memory::stored_max_sessions(doc);
    });
    // A root that is blank or only whitespace in the request falls back to the stored root.
    std::string root = core::trimmed(core::text_or_default(request, "root", ""));
    if (root.empty()) root = stored_root;

    const json::value* given = core::member(request, "session_ids");
    // session_ids may be absent or null, which means the stored selection is used, or an array;
    // any other type is refused.
    if (given != nullptr && !given->is_null() && !given->is_array()) {
      return Envelope::refused(kWrongSelection);
    }
    json::array selection = given != nullptr && given->is_array()
                                ? memory::first_selection_ids(given->get_array())
                                : core::array_copy(core::member(settings, "selected_session_ids"));
    // Ids missing from the current selection listing of root are dropped, along with repeats. An
    // empty selection skips the listing.
    if (!selection.empty()) {
      selection = memory::ids_in_listing(
          selection, memory::list_codex_sessions(root, memory::kSelectionListing),
          /*drop_repeats=*/true);
    }

    // Each sync makes a new progress object and swaps it into progress_ under the lock. The import
    // writes through the raw pointer while this shared_ptr keeps the object alive, and a poller's
    // copy keeps it alive afterwards.
    auto progress = std::make_shared<memory::ImportProgress>();
    {
      std::lock_guard guard(progress_lock_);
      progress_ = progress;
    }
    memory::ImportResult result =
        memory::import_codex_memories(root, max_sessions, selection, progress.get(), stop);

    // The commit and the state read share one hold, so the state returned is read from the
    // document just committed.
    json::object state = notebook_.hold([&](NotebookService::Unit& unit) {
      unit.commit(
          [&](json::object& doc) {
            memory::store_codex_import(doc, std::move(result.memories), settings, result.root,
                                       result.last_sync, std::move(selection));
          },
          /*create_backup=*/false);
      return memory::memory_state(unit.document());
    });
    state["available_items"] =
        memory::list_codex_sessions(core::as_text(state["codex_root"]), memory::kShownListing);
    state["imported"] = result.imported;
    state["skipped"] = result.skipped;
    return state;
  } catch (const memory::ImportStopped&) {
    throw;
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "sync_codex_memories"));
  }
}

json::object MemoryService::set_agent_memory_selection(const json::value& payload) {
  const json::value* given = core::member(core::object_view(payload), "session_ids");
  // Unlike sync, this call refuses a missing or null session_ids.
  if (given == nullptr || !given->is_array()) return Envelope::refused(kWrongSelection);
  const json::array wanted = memory::first_selection_ids(given->get_array());
  const std::string root =
      notebook_.read([](const json::object& doc) { return memory::stored_codex_root(doc); });
  // The wanted ids are checked against a listing of the stored root. That root is read from the
  // notebook first, so the folder scan runs without the notebook held.
  json::array selection = memory::ids_in_listing(
      wanted, memory::list_codex_sessions(root, memory::kSelectionListing), /*drop_repeats=*/false);
  try {
    notebook_.commit([&](json::object& doc) { memory::store_selection(doc, std::move(selection)); },
                     /*create_backup=*/false);
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "set_agent_memory_selection"));
  }
  return get_agent_memory_state();
}

json::object MemoryService::clear_agent_memories(const json::value& provider) {
  const std::string name = provider_of(provider);
  try {
    notebook_.commit([&](json::object& doc) { memory::clear_provider_memories(doc, name); },
                     /*create_backup=*/false);
  } catch (const std::exception& failure) {
    return Envelope::refused(page_message(failure, "clear_agent_memories"));
  }
  return get_agent_memory_state();
}

json::object MemoryService::get_codex_import_progress() {
  std::shared_ptr<memory::ImportProgress> progress;
  {
    std::lock_guard guard(progress_lock_);
    progress = progress_;
  }
  // Before any sync has run, progress_ is empty and a default ImportProgress's view is sent
  // instead, so the page gets the same shape either way.
  return Envelope::ok(progress ? progress->view() : memory::ImportProgress().view());
}

void MemoryService::sync_on_startup(std::stop_token stop) {
  try {
    json::object result = sync(json::object(), stop);
    // sync reports most failures as a refused envelope instead of throwing, so its ok flag is
    // checked and its error text is logged.
    if (!core::truthy_member(result, "ok")) {
      core::log_event("Codex memory startup sync failed: " +
                      core::text_or_default(result, "error", ""));
    }
  } catch (const memory::ImportStopped&) {
    // The program is closing; the document stays as it was.
  } catch (const std::exception& failure) {
    core::log_event(std::string("Codex memory startup sync failed: ") + failure.what());
  }
}

void MemoryService::start_startup_sync() {
  // The thread starts only when the stored settings hold a non-empty selected_session_ids array.
  const bool selected = notebook_.read([](const json::object& doc) {
    const json::object settings = memory::memory_settings(doc);
    const json::value* ids = core::member(settings, "selected_session_ids");
    return ids != nullptr && ids->is_array() && !ids->get_array().empty();
  });
  if (!selected) return;
  // Move-assigning a jthread first asks any thread already held to stop, then joins it; the new
  // thread receives its own stop token.
  startup_sync_ = std::jthread([this](std::stop_token stop) {
    // Linux keeps fifteen characters of a thread's name.
    pthread_setname_np(pthread_self(), "qm-codex-sync");
    sync_on_startup(stop);
  });
}

}  // namespace quillmoor::services
