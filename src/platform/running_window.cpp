/*
 * Tries to hand activation to another running instance through GApplication registration on the
 * session bus.
 */
#include "platform/running_window.h"

#include <gio/gio.h>

#include "platform/paths.h"

namespace quillmoor::platform {

bool raise_running_window() {
  GApplication* app = g_application_new(APP_ID, G_APPLICATION_FLAGS_NONE);
  GError* error = nullptr;
  bool raised = false;
  // Registration succeeds without owning the id when another process holds it; only then is the
  // application remote.
  if (g_application_register(app, nullptr, &error) && g_application_get_is_remote(app)) {
    // Activating a remote application sends the request to the running window.
    g_application_activate(app);
    if (GDBusConnection* bus = g_application_get_dbus_connection(app)) {
      // Flushing sends the activation before this process drops the application and goes on.
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    raised = true;
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(app);
  return raised;
}

}  // namespace quillmoor::platform
