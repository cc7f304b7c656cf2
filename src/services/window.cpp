/*
 * Turns a window's file-dialog reply into a DialogAnswer: no window keeps kNoWindow, a null or
 * empty list gives kCancelled, and anything else gives kChosen with the paths.
 */
#include "services/window.h"

namespace quillmoor::services {

DialogAnswer ask_file_dialog(const std::shared_ptr<Window>& window,
                             const FileDialogRequest& request) {
  DialogAnswer answer;
  if (!window) return answer;
  std::optional<std::vector<std::string>> chosen = window->create_file_dialog(request);
  if (!chosen || chosen->empty()) {
    answer.outcome = DialogAnswer::Outcome::kCancelled;
    return answer;
  }
  answer.outcome = DialogAnswer::Outcome::kChosen;
  answer.paths = std::move(*chosen);
  return answer;
}

}  // namespace quillmoor::services
