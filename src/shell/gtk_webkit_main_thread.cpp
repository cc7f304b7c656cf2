/*
 * Keeps the main thread's id in an atomic so any thread can compare against it, and hands tasks to
 * the default GLib main context as heap copies that run_task calls once and drop_task deletes.
 */
#include "shell/gtk_webkit_main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace quillmoor::shell::gtk {

namespace {

std::atomic<std::thread::id> main_thread_id;

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> task) {
  // GLib runs the task at once when the caller already owns the default context, and queues it
  // otherwise.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task,
                             new std::function<void()>(std::move(task)), drop_task);
}

}  // namespace quillmoor::shell::gtk
