// The single local account: auth.json in the data folder, the salted scrypt
// hash of its password, sign-in and the remembered sign-in across restarts.
// The store has no lock of its own: the account service uses it under its lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillmoor::account {

namespace fs = std::filesystem;

// A valid address: no "@" and no white space in its three parts, one "@", and a
// "." after it with at least one character on each side.
inline constexpr const char* EMAIL_PATTERN =
    R"(^[^@\s\x{1c}-\x{1f}]+@[^@\s\x{1c}-\x{1f}]+\.[^@\s\x{1c}-\x{1f}]+$)";

// Whether a normalised address matches EMAIL_PATTERN.
bool is_valid_email(std::string_view email);

// scrypt (RFC 7914) of `password` with `salt`; throws std::runtime_error when
// the parameters are refused or memory runs out.
std::string scrypt(std::string_view password, std::string_view salt, std::uint64_t n,
                   std::uint32_t r, std::uint32_t p, std::size_t length);


class LocalAuthStore {
 public:
  static constexpr std::uint64_t SCRYPT_N = 16384;
  static constexpr std::uint32_t SCRYPT_R = 8;
  static constexpr std::uint32_t SCRYPT_P = 1;
  static constexpr std::size_t HASH_BYTES = 32;
  static constexpr std::size_t SALT_BYTES = 16;

  // Reads the file at once and restores a remembered sign-in. Never writes.
  explicit LocalAuthStore(fs::path auth_file);

  // {authenticated, has_account, user}: user is null when nobody is signed in.
  json::object state() const;

  // Each changing operation saves auth.json before it returns; a UserError
  // carries the page's message, other failures are the system's. A failed
  // operation leaves the store as it was.
  // (The registration is `register` in the page's words; that name is taken by C++.)
  json::object register_account(const json::value& name, const json::value& email,
                                const json::value& password, bool remember = true);
  json::object login(const json::value& email, const json::value& password, bool remember = true);
  json::object update_account(const json::value& name, const json::value& current_password,
                              const json::value& new_password);
  json::object set_avatar(const json::value& avatar_path);
  json::object logout();

  const fs::path& auth_file() const { return _auth_file; }

  void _load();
  void _save();
  // The first account whose id as text equals `id`; an empty id finds nothing.
  json::object* _find_account(std::string_view id);
  const json::object* _find_account(std::string_view id) const;
  json::object* _find_by_email(std::string_view normalized_email);
  static std::string _hash_password(std::string_view password, std::string_view salt);
  static json::object _public_user(const json::object& account);
  static std::string _normalize_email(const json::value& email);
  static std::string _now_text();

 private:
  // The stored hash of `account` checked against `password`. Throws the damaged-
  // data message when the stored salt cannot be decoded.
  static bool _password_matches(const json::object& account, std::string_view password);
  // Runs `change`; when it or the save after it fails, the store is put back.
  template <class Change>
  json::object _change_and_save(Change&& change);

  fs::path _auth_file;
  json::array _accounts;
  std::string _remembered_user_id;
  std::string _current_user_id;  // in memory only
  // The file was there but could not be used; it is set aside before the first save.
  bool _set_aside_pending = false;
};

}  // namespace quillmoor::account
