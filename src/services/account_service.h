// The local account: the account store, the avatar pictures and the name the
// notebook shows for the signed-in account. Its lock is taken before the
// notebook's, never after.
#pragma once

#include <mutex>

#include "account/auth_store.h"
#include "core/json.h"
#include "platform/paths.h"
#include "services/notebook_service.h"
#include "services/window_service.h"

namespace quillmoor::services {

class AccountService {
 public:
  AccountService(const platform::Locations& locations, NotebookService& notebook,
                 WindowService& window);
  AccountService(const AccountService&) = delete;
  AccountService& operator=(const AccountService&) = delete;

  // Envelope calls answering with the account state; the name of the signed-in
  // account is copied into the notebook's user record.
  json::object get_auth_state();
  json::object register_account(const json::value& payload);
  json::object login_account(const json::value& payload);
  json::object logout_account();
  json::object update_account(const json::value& payload);
  json::object choose_account_avatar();
  json::object remove_account_avatar();

 private:
  // The store state with the avatar path replaced by the picture as a data URL.
  json::object public_state_locked();
  // One account change: the store operation, the account state, the name copied
  // into the notebook (saved with a backup) when `copy_name`, then the log line.
  // Failures become the envelope with the account state as it is afterwards.
  json::object change(const std::function<void()>& change, bool copy_name, const char* success_line,
                      const char* failure_prefix);
  // Puts the signed-in account's name into the notebook's user record and saves.
  void copy_name_locked();

  const platform::Locations& locations_;
  NotebookService& notebook_;
  WindowService& window_;
  std::mutex lock_;
  account::LocalAuthStore auth_;
};

}  // namespace quillmoor::services
