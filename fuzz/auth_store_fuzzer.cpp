// auth.json as found at start-up: any bytes. The account state must keep its
// shape, and a save (the sign-out or avatar change a user could make next) must
// write a private file from which the next start restores the same state.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "account/auth_store.h"
#include "support/fuzz_support.h"

namespace quillmoor::fuzz {
namespace {

const fs::path& auth_file() {
  static const fs::path file = empty_folder("account") / "auth.json";
  return file;
}

void expect_state_shape(const json::object& state) {
  const json::value* authenticated = state.if_contains("authenticated");
  const json::value* has_account = state.if_contains("has_account");
  const json::value* user = state.if_contains("user");
  if (state.size() != 3 || authenticated == nullptr || !authenticated->is_bool() ||
      has_account == nullptr || !has_account->is_bool() || user == nullptr) {
    fail("the account state has lost its shape", core::to_json_compact(state));
  }
  if (user->is_null() == authenticated->get_bool()) {
    fail("the account state's user does not match whether someone is signed in",
         core::to_json_compact(state));
  }
  if (user->is_null()) return;
  if (!has_account->get_bool()) fail("a user is signed in without an account");
  for (const char* key : {"id", "name", "email", "created_at", "last_login_at", "avatar_path"}) {
    const json::value* field = user->get_object().if_contains(key);
    if (field == nullptr || !field->is_string()) {
      fail(std::string("the signed-in user has no text ") + key, core::to_json_compact(state));
    }
  }
  if (user->get_object().size() != 6) {
    fail("the signed-in user shows more than its six fields", core::to_json_compact(state));
  }
}

// Unusable files the store set aside before writing a new one.
void remove_set_aside_copies() {
  for (const auto& entry : fs::directory_iterator(auth_file().parent_path())) {
    if (entry.path() != auth_file()) fs::remove(entry.path());
  }
}

}  // namespace
}  // namespace quillmoor::fuzz

using namespace quillmoor;
using namespace quillmoor::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auth_file();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // No input at all stands for a first start, without the file.
  if (size == 0) {
    fs::remove(auth_file());
  } else {
    std::ofstream out(auth_file(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) fail("cannot write", auth_file().string());
  }

  account::LocalAuthStore store(auth_file());
  const json::object state = store.state();
  expect_state_shape(state);
  // Finding an account by address compares every stored address, normalised.
  store._find_by_email(account::LocalAuthStore::_normalize_email("someone@example.com"));

  if (state.at("authenticated").as_bool()) {
    store.set_avatar(state.at("user").at("avatar_path"));
  } else {
    store.logout();
  }
  struct stat info {};
  if (stat(auth_file().c_str(), &info) != 0 || (info.st_mode & 0777) != 0600) {
    fail("auth.json is not private to its owner after a save");
  }
  account::LocalAuthStore next_start(auth_file());
  expect_same(next_start.state(), state, "the account state after a save and a new start");
  remove_set_aside_copies();
  return 0;
}
