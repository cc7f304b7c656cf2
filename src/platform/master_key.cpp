/*
 * Finds or makes the per-user master key, asking the Secret Service through libsecret first and a
 * base64 key file second. Each libsecret call runs asynchronously on its own main context with a
 * timer that cancels it, so a silent service ends in an error after SECRET_SERVICE_TIMEOUT instead
 * of blocking. One mutex serialises every lookup and the creation of a key, and a new key is put
 * into one store only.
 */
#include "platform/master_key.h"
#include "core/sodium.h"

#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/stat.h>

#include <mutex>
#include <stdexcept>

#include "core/base64.h"
#include "core/files.h"
#include "core/json_rules.h"
#include "platform/paths.h"

namespace quillmoor::platform {

namespace {

// Items are found by the single string attribute "purpose"; the entry with a null name ends the
// attribute list.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "org.quillmoor.Notebook.MasterKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}
constexpr const char* kPurpose = "api-key-protection";
constexpr const char* kLabel = "Quillmoor记事本 API Key protection key";

// Every use of a store, and the creation of a key, goes through this lock so two
// threads never make two different keys.
std::mutex& store_lock() {
  static std::mutex lock;
  return lock;
}

// Text that is not base64, or does not decode to exactly MASTER_KEY_BYTES bytes, counts as no key.
std::optional<std::string> decode_key(std::string_view text) {
  auto bytes = core::base64_decode(text);
  if (!bytes || bytes->size() != MASTER_KEY_BYTES) return std::nullopt;
  return bytes;
}

// One asynchronous libsecret call, run on a private main context so that a Secret
// Service that never answers costs SECRET_SERVICE_TIMEOUT and no more.
class SecretCall {
 public:
  // Pushing the new context as the thread default makes the libsecret call started while this
  // object lives deliver its callback there; the destructor pops it again.
  SecretCall() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~SecretCall() {
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
    if (error_ != nullptr) g_error_free(error_);
  }
  SecretCall(const SecretCall&) = delete;
  SecretCall& operator=(const SecretCall&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

  // Iterates the context until the call's callback ran; cancels it at the time-out.
  GAsyncResult* wait() {
    // The timer only cancels; the loop still waits for on_done, because a cancelled call completes
    // with an error result.
    GSource* timer = g_timeout_source_new(static_cast<guint>(SECRET_SERVICE_TIMEOUT.count()));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
          g_cancellable_cancel(static_cast<GCancellable*>(data));
          return G_SOURCE_REMOVE;
        },
        cancellable_, nullptr);
    g_source_attach(timer, context_);
    while (result_ == nullptr) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    return result_;
  }
  // Drops the reference on_done took; call it after the matching finish function has read the
  // result.
  void finish_result() {
    if (result_ != nullptr) g_object_unref(result_);
  }
  GError** error() { return &error_; }
  bool failed() const { return error_ != nullptr; }

  static void on_done(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<SecretCall*>(data);
    self->result_ = G_ASYNC_RESULT(g_object_ref(result));
  }

 private:
  GMainContext* context_;
  GCancellable* cancellable_;
  GAsyncResult* result_ = nullptr;
  GError* error_ = nullptr;
};

// The key text in the Secret Service. nullopt: no service answered; empty text: the
// service answered without a key.
std::optional<std::string> secret_service_lookup() {
  SecretCall call;
  secret_password_lookup(key_schema(), call.cancellable(), &SecretCall::on_done, &call, "purpose",
                         kPurpose, nullptr);
  // A failure or cancellation sets the error and yields nullopt, while a null text without an
  // error means the service answered but holds no such item.
  gchar* text = secret_password_lookup_finish(call.wait(), call.error());
  call.finish_result();
  if (call.failed()) return std::nullopt;
  std::string out = text != nullptr ? text : "";
  if (text != nullptr) secret_password_free(text);
  return out;
}

bool secret_service_store(const std::string& key_text) {
  SecretCall call;
  secret_password_store(key_schema(), SECRET_COLLECTION_DEFAULT, kLabel, key_text.c_str(),
                        call.cancellable(), &SecretCall::on_done, &call, "purpose", kPurpose,
                        nullptr);
  const gboolean stored = secret_password_store_finish(call.wait(), call.error());
  call.finish_result();
  return stored && !call.failed();
}

std::optional<std::string> key_file_text() {
  auto text = core::try_read_file(master_key_file());
  if (!text) return std::nullopt;
  return core::trimmed(*text);
}

std::optional<MasterKey> key_from(KeyStore store, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto bytes = decode_key(*text);
  if (!bytes) return std::nullopt;
  return MasterKey{store, std::move(*bytes)};
}

void write_key_file(const std::string& key_text) {
  const auto folder = master_key_file().parent_path();
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  core::write_file_atomic(master_key_file(), key_text + "\n", {.durable = true, .mode = 0600});
}

}  // namespace

std::filesystem::path master_key_file() {
  return config_home() / "QuillmoorNotebook" / "master.key";
}

std::optional<MasterKey> find_master_key(KeyStore store) {
  std::lock_guard guard(store_lock());
  // Only the named store is asked, so a key held in the other store is never returned here.
  if (store == KeyStore::secret_service) return key_from(store, secret_service_lookup());
  return key_from(store, key_file_text());
}

MasterKey current_master_key() {
  std::lock_guard guard(store_lock());
  const auto service_text = secret_service_lookup();
  // A valid key in the Secret Service wins over any key file.
  if (auto key = key_from(KeyStore::secret_service, service_text)) return std::move(*key);

  // A key file made while no Secret Service answered stays in use, so the secrets it
  // sealed keep opening once a service appears.
  const auto file_text = key_file_text();
  if (auto key = key_from(KeyStore::key_file, file_text)) return std::move(*key);
  // A file that exists but does not decode stops creation, so it is never overwritten by a new
  // key.
  if (file_text) {
    throw std::runtime_error("the key file " + master_key_file().string() +
                             " does not hold a key; move it away to make a new one");
  }
  // Non-empty text that is not a key stops creation as well; empty text means the service answered
  // without a key, which falls through to making one.
  if (service_text && !service_text->empty()) {
    throw std::runtime_error("the Secret Service holds a damaged Quillmoor key");
  }

  core::ensure_sodium();
  std::string bytes(MASTER_KEY_BYTES, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  std::string text = core::base64_encode(bytes);
  // A value in service_text means the service answered the lookup, so storing is tried only then;
  // if storing fails, the key goes to the file. The encoded copy is wiped on both paths, and the
  // raw bytes move into the result.
  if (service_text && secret_service_store(text)) {
    sodium_memzero(text.data(), text.size());
    return MasterKey{KeyStore::secret_service, std::move(bytes)};
  }
  write_key_file(text);
  sodium_memzero(text.data(), text.size());
  return MasterKey{KeyStore::key_file, std::move(bytes)};
}

}  // namespace quillmoor::platform
