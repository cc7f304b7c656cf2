// The window's loadable module. The program opens it only when it shows a
// window, so the headless and browser hosts never map GTK and WebKit; the
// bridge, the log and the rest come from the program that loads it.
#include "shell/gtk_webkit_module.h"

#include "shell/gtk_webkit_host.h"

extern "C" __attribute__((visibility("default"))) void quillmoor_run_window(
    quillmoor::bridge::DesktopApi& api, const quillmoor::platform::Locations& locations) {
  quillmoor::shell::run_gtk_webkit_host(api, locations);
}
