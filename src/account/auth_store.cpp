/*
 * Keeps the single local account in a JSON file: a salted scrypt hash of the password, the profile
 * texts, and which user id to sign in at start-up. The constructor loads the file. Each change
 * then runs through _change_and_save, which copies the in-memory state, applies the change, writes
 * the file atomically with owner-only access, and puts the copies back if anything throws. A file
 * that cannot be read as expected is renamed aside to auth_corrupt_<stamp>.json at the next save
 * rather than overwritten. Callers see state(), which leaves out the salt and the hash.
 */
#include "account/auth_store.h"
#include "core/messages.h"
#include "core/sodium.h"

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/base64.h"
#include "core/files.h"
#include "core/json_rules.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time_stamp.h"
#include "core/user_error.h"
#include "core/uuid.h"

namespace quillmoor::account {

namespace {

constexpr const char* kAccountExists = "本机已存在账号，请直接登录";
constexpr const char* kNameTooShort = "显示名称至少需要 2 个字符";
constexpr const char* kInvalidEmail = "请输入有效的邮箱地址";
constexpr const char* kPasswordTooShort = "密码至少需要 8 个字符";
constexpr const char* kWrongCredentials = "邮箱或密码不正确";
constexpr const char* kDamagedAccount = "账号数据损坏，请联系管理员";
constexpr const char* kSignInFirst = messages::SIGN_IN_FIRST;
constexpr const char* kNewPasswordTooShort = "新密码至少需要 8 个字符";
constexpr const char* kWrongCurrentPassword = "当前密码不正确";

constexpr std::size_t kMinNameLength = 2;
constexpr std::size_t kMinPasswordLength = 8;

// The account file holds a password hash, so only its owner may read it.
constexpr unsigned kAuthFileMode = 0600;

// The member as text; absent and null give empty text.
std::string text_of(const json::object& record, std::string_view key) {
  const json::value* value = core::member(record, key);
  return value == nullptr ? std::string() : core::as_text(*value);
}

std::string display_name(const json::value& name) { return core::trimmed(core::as_text(name)); }

// Raw random bytes of SALT_BYTES length; they are stored base64-encoded and decoded again before
// hashing.
std::string new_salt() {
  core::ensure_sodium();
  std::array<unsigned char, LocalAuthStore::SALT_BYTES> salt{};
  randombytes_buf(salt.data(), salt.size());
  return std::string(reinterpret_cast<const char*>(salt.data()), salt.size());
}

// Both texts compared in constant time; a stored hash that is not plain ASCII,
// or of another length, simply does not match.
bool same_hash(std::string_view computed, std::string_view stored) {
  for (unsigned char c : stored) {
    if (c >= 0x80) return false;
  }
  if (computed.size() != stored.size()) return false;
  return sodium_memcmp(computed.data(), stored.data(), computed.size()) == 0;
}

}  // namespace

bool is_valid_email(std::string_view email) {
  static const core::Regex pattern(EMAIL_PATTERN);
  return pattern.matches_whole(email);
}

std::string scrypt(std::string_view password, std::string_view salt, std::uint64_t n,
                   std::uint32_t r, std::uint32_t p, std::size_t length) {
  // Parameters go to libsodium's low-level scrypt as given; a nonzero result becomes a
  // runtime_error, not a UserError, so it is not shown as an input mistake.
  core::ensure_sodium();
  std::string key(length, '\0');
  const int rc = crypto_pwhash_scryptsalsa208sha256_ll(
      reinterpret_cast<const std::uint8_t*>(password.data()), password.size(),
      reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size(), n, r, p,
      reinterpret_cast<std::uint8_t*>(key.data()), key.size());
  if (rc != 0) throw std::runtime_error("scrypt key derivation failed");
  return key;
}

LocalAuthStore::LocalAuthStore(fs::path auth_file) : _auth_file(std::move(auth_file)) { _load(); }

void LocalAuthStore::_load() {
  // All state is reset first, so a failed or missing file leaves no account, nobody signed in and
  // nothing to set aside.
  _accounts.clear();
  _remembered_user_id.clear();
  _current_user_id.clear();
  _set_aside_pending = false;

  std::error_code ec;
  // A missing file is a first start, not damage, so nothing is set aside.
  if (!fs::exists(_auth_file, ec)) return;

  // An unreadable file, text that is not UTF-8 JSON, a root that is not an
  // object or accounts that are not objects all count as no account; the file
  // itself is kept aside at the next save rather than overwritten.
  json::object root;
  std::optional<std::string> text = core::try_read_file(_auth_file);
  std::optional<json::value> parsed = text ? core::parse_json(*text) : std::nullopt;
  if (parsed && parsed->is_object()) {
    root = std::move(parsed->get_object());
  } else {
    _set_aside_pending = true;
  }

  // After a bad parse root is empty, so this finds nothing. An absent "accounts" member is not
  // damage; only one of another type is. Keeping only objects lets the lookups below call
  // get_object on every entry.
  if (const json::value* accounts = core::member(root, "accounts")) {
    if (accounts->is_array()) {
      for (const auto& account : accounts->get_array()) {
        if (account.is_object()) {
          _accounts.push_back(account);
        } else {
          _set_aside_pending = true;
        }
      }
    } else {
      _set_aside_pending = true;
    }
  }
  _remembered_user_id = text_of(root, "remembered_user_id");
  // The remembered id is kept even when no account carries it; only a matching id signs the user
  // in. Example: remembered "u1" with a single account "u2" leaves current empty and state()
  // unauthenticated.
  if (_find_account(_remembered_user_id) != nullptr) _current_user_id = _remembered_user_id;
}

void LocalAuthStore::_save() {
  // The damaged file is renamed before the new one is written, so the atomic write never replaces
  // it.
  if (_set_aside_pending) {
    std::error_code ec;
    if (fs::exists(_auth_file, ec)) {
      fs::path aside =
          _auth_file.parent_path() / ("auth_corrupt_" + core::backup_stamp_second() + ".json");
      fs::rename(_auth_file, aside);  // a failure reaches the caller; nothing is lost
    }
    _set_aside_pending = false;
  }
  json::object root;
  root["schema_version"] = 1;
  root["accounts"] = _accounts;
  root["remembered_user_id"] = _remembered_user_id;
  core::write_file_atomic(_auth_file, core::to_json_indented(root),
                          core::AtomicWriteOptions{.durable = false, .mode = kAuthFileMode});
}

// The snapshot copies all four fields that a change or _save can alter, so a throw from either
// leaves the store exactly as before.
template <class Change>
json::object LocalAuthStore::_change_and_save(Change&& change) {
  json::array accounts = _accounts;
  std::string remembered = _remembered_user_id;
  std::string current = _current_user_id;
  bool set_aside = _set_aside_pending;
  try {
    change();
    _save();
  } catch (...) {
    _accounts = std::move(accounts);
    _remembered_user_id = std::move(remembered);
    _current_user_id = std::move(current);
    // The set-aside flag comes back only while the old file still exists: if the rename already
    // happened and the write then failed, nothing is left to move.
    _set_aside_pending = set_aside && fs::exists(_auth_file);
    throw;
  }
  return state();
}

const json::object* LocalAuthStore::_find_account(std::string_view id) const {
  // An empty id never matches, so a cleared current id means nobody is signed in.
  if (id.empty()) return nullptr;
  for (const auto& account : _accounts) {
    const json::object& record = account.get_object();
    const json::value* stored = core::member(record, "id");
    if (stored != nullptr && core::as_text(*stored) == id) return &record;
  }
  return nullptr;
}

json::object* LocalAuthStore::_find_account(std::string_view id) {
  return const_cast<json::object*>(std::as_const(*this)._find_account(id));
}

json::object* LocalAuthStore::_find_by_email(std::string_view normalized_email) {
  for (auto& account : _accounts) {
    json::object& record = account.get_object();
    const json::value* stored = core::member(record, "email");
    // Both sides are normalised the same way, and the first matching record wins.
    if (_normalize_email(stored != nullptr ? *stored : json::value()) == normalized_email) {
      return &record;
    }
  }
  return nullptr;
}

std::string LocalAuthStore::_normalize_email(const json::value& email) {
  return core::unicode_lower(core::trimmed(core::as_text(email)));
}

std::string LocalAuthStore::_now_text() { return core::now_text(); }

std::string LocalAuthStore::_hash_password(std::string_view password, std::string_view salt) {
  // The stored hash is the base64 text of HASH_BYTES of scrypt output, which same_hash then
  // compares as text.
  return core::base64_encode(scrypt(password, salt, SCRYPT_N, SCRYPT_R, SCRYPT_P, HASH_BYTES));
}

bool LocalAuthStore::_password_matches(const json::object& account, std::string_view password) {
  // Only text can hold a salt; a missing one means the record is damaged.
  const json::value* stored_salt = core::member(account, "password_salt");
  if (stored_salt == nullptr || !stored_salt->is_string()) throw UserError(kDamagedAccount);
  std::optional<std::string> salt = core::base64_decode_lenient(stored_salt->get_string());
  // An undecodable salt is damage too. Throwing here makes a broken record report damage instead
  // of a wrong password.
  if (!salt) throw UserError(kDamagedAccount);
  return same_hash(_hash_password(password, *salt), text_of(account, "password_hash"));
}

json::object LocalAuthStore::_public_user(const json::object& account) {
  json::object user;
  // Only these six keys leave the store, so the salt and the hash never reach the page; a missing
  // key becomes empty text.
  for (const char* key : {"id", "name", "email", "created_at", "last_login_at", "avatar_path"}) {
    user[key] = core::text_or_default(account, key, "");
  }
  return user;
}

json::object LocalAuthStore::state() const {
  const json::object* account = _find_account(_current_user_id);
  json::object result;
  // has_account is set apart from sign-in, so the page can tell a signed-out owner from a first
  // start.
  result["authenticated"] = account != nullptr;
  result["has_account"] = !_accounts.empty();
  result["user"] = account != nullptr ? json::value(_public_user(*account)) : json::value(nullptr);
  return result;
}

json::object LocalAuthStore::register_account(const json::value& name, const json::value& email,
                                              const json::value& password, bool remember) {
  // Inputs are normalised before any check, so a padded name or a mixed-case address is judged and
  // stored in its cleaned form.
  std::string display = display_name(name);
  std::string address = _normalize_email(email);
  std::string secret = core::as_text(password);
  // The one-account rule is judged before any of the input.
  if (!_accounts.empty()) throw UserError(kAccountExists);
  if (core::cp_length(display) < kMinNameLength) throw UserError(kNameTooShort);
  if (!is_valid_email(address)) throw UserError(kInvalidEmail);
  if (core::cp_length(secret) < kMinPasswordLength) throw UserError(kPasswordTooShort);

  std::string salt = new_salt();
  std::string now = _now_text();
  json::object account;
  account["id"] = core::new_uuid();
  account["name"] = display;
  account["email"] = address;
  account["password_salt"] = core::base64_encode(salt);
  account["password_hash"] = _hash_password(secret, salt);
  account["created_at"] = now;
  account["last_login_at"] = now;
  account["avatar_path"] = "";

  return _change_and_save([&] {
    // The id is copied before account is moved into the array, because the moved-from object can
    // no longer be read.
    std::string id(account["id"].get_string());
    _accounts = json::array{std::move(account)};
    _current_user_id = id;
    // Without remember, the stored remembered id is cleared, so the next start begins signed out
    // while this session stays signed in.
    _remembered_user_id = remember ? id : std::string();
  });
}

json::object LocalAuthStore::login(const json::value& email, const json::value& password,
                                   bool remember) {
  json::object* account = _find_by_email(_normalize_email(email));
  // An unknown address and a wrong password give the same message, so the reply does not reveal
  // whether the address exists.
  if (account == nullptr) throw UserError(kWrongCredentials);
  if (!_password_matches(*account, core::as_text(password))) throw UserError(kWrongCredentials);

  // account points into _accounts. The change only edits that record, so the pointer stays valid,
  // and the snapshot taken first lets a failed save undo the new login time.
  return _change_and_save([&] {
    (*account)["last_login_at"] = _now_text();
    _current_user_id = text_of(*account, "id");
    _remembered_user_id = remember ? _current_user_id : std::string();
  });
}

json::object LocalAuthStore::update_account(const json::value& name,
                                            const json::value& current_password,
                                            const json::value& new_password) {
  json::object* account = _find_account(_current_user_id);
  if (account == nullptr) throw UserError(kSignInFirst);

  // An empty or absent name keeps the current one; a name of blanks does not.
  std::string display =
      core::truthy(name) ? display_name(name) : display_name(core::stored_or(*account, "name", ""));
  if (core::cp_length(display) < kMinNameLength) throw UserError(kNameTooShort);

  std::string next = core::as_text(new_password);
  std::optional<std::pair<std::string, std::string>> salt_and_hash;
  // An empty new password means no change. Otherwise the length is checked before the current
  // password is verified, and a fresh salt replaces the old one.
  if (!next.empty()) {
    if (core::cp_length(next) < kMinPasswordLength) throw UserError(kNewPasswordTooShort);
    if (!_password_matches(*account, core::as_text(current_password))) {
      throw UserError(kWrongCurrentPassword);
    }
    std::string salt = new_salt();
    salt_and_hash.emplace(core::base64_encode(salt), _hash_password(next, salt));
  }

  return _change_and_save([&] {
    (*account)["name"] = display;
    if (salt_and_hash) {
      (*account)["password_salt"] = salt_and_hash->first;
      (*account)["password_hash"] = salt_and_hash->second;
    }
  });
}

json::object LocalAuthStore::set_avatar(const json::value& avatar_path) {
  json::object* account = _find_account(_current_user_id);
  if (account == nullptr) throw UserError(kSignInFirst);
  // The path is stored as text with no checks on it.
  return _change_and_save([&] { (*account)["avatar_path"] = core::as_text(avatar_path); });
}

json::object LocalAuthStore::logout() {
  // Clears both ids and writes the file even when nobody was signed in.
  return _change_and_save([&] {
    _current_user_id.clear();
    _remembered_user_id.clear();
  });
}

}  // namespace quillmoor::account
