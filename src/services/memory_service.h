// Agent memories: the Codex folder, its sessions, the selection and the import,
// stored in the notebook. The folder is read without any lock; the notebook is
// held only to read the settings before and to store the result after.
#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/json.h"
#include "memory/codex_import.h"
#include "services/notebook_service.h"
#include "services/window_service.h"

namespace quillmoor::services {

class MemoryService {
 public:
  MemoryService(NotebookService& notebook, WindowService& window);
  MemoryService(const MemoryService&) = delete;
  MemoryService& operator=(const MemoryService&) = delete;

  // Envelope calls answering with the memory state; the import replaces every
  // Codex memory.
  json::object get_agent_memory_state();
  json::object choose_agent_memory_folder();
  json::object sync_codex_memories(const json::value& payload);
  json::object set_agent_memory_selection(const json::value& payload);
  json::object clear_agent_memories(const json::value& provider);
  // How far the latest import has come.
  json::object get_codex_import_progress();

  // Imports the stored selection again on a thread of its own, when one is stored;
  // a failure is only logged. The thread is asked to stop and joined when the
  // service goes: an import asked to stop ends after the block it is reading and
  // stores nothing.
  void start_startup_sync();

 private:
  json::object sync(const json::value& payload, std::stop_token stop);
  void sync_on_startup(std::stop_token stop);

  NotebookService& notebook_;
  WindowService& window_;
  std::mutex progress_lock_;
  std::shared_ptr<memory::ImportProgress> progress_;
  // Last, so it is joined before anything it uses goes.
  std::jthread startup_sync_;
};

}  // namespace quillmoor::services
