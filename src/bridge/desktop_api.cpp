#include "bridge/desktop_api.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json_rules.h"
#include "core/log.h"
#include "core/scope_exit.h"
#include "notebook/editing.h"
#include "notebook/records.h"
#include "notebook/status_pictures.h"
#include "notebook/work_status.h"
#include "platform/media_types.h"

namespace quillmoor::bridge {

namespace {

// Asks the page what it sees of the bridge: the namespace, the api object and
// its get_state method; a missing link leaves the rest undefined.
constexpr const char* kBridgeProbe =
    "(() => { const ns = window.quillmoor; const api = ns ? ns.api : undefined; "
    "const getState = api ? api.get_state : undefined; "
    "return JSON.stringify({quillmoor: typeof ns, api: typeof api, getState: typeof getState}); "
    "})()";

}  // namespace

DesktopApi::DesktopApi(platform::Locations locations)
    : _locations(std::move(locations)),
      _release(platform::load_release_metadata(_locations.version_file)),
      _store(_locations.data_file, _locations.backup_dir, _locations.legacy_data_file,
             [](std::string_view message) { core::log_event(message); }),
      _auth(_locations.auth_file),
      _agent_store(_locations.agent_config_file) {
  _load();
  _agent_config = _agent_store.load();
  _sync_ai_config_from_agent();
  _start_codex_startup_sync();
  core::log_event("Desktop API initialized");
}

DesktopApi::~DesktopApi() { stop_work(); }

void DesktopApi::stop_work() {
  _stream_jobs->cancel_all();
  _workers.finish();
}

void DesktopApi::bind_window(std::shared_ptr<Window> window) {
  bool on_top = false;
  {
    std::lock_guard guard(_lock);
    _window = window;
    on_top = core::truthy_member(_data, "always_on_top");
  }
  // The window opens with the stored setting in effect: a setting shown as on is on.
  if (window && on_top) window->set_on_top(true);
}

std::shared_ptr<Window> DesktopApi::window() {
  std::lock_guard guard(_lock);
  return _window;
}

json::object DesktopApi::document_copy() {
  std::lock_guard guard(_lock);
  return _data;
}

void DesktopApi::log_bridge_state() {
  std::shared_ptr<Window> bound = window();
  if (!bound) return;
  try {
    std::string result = bound->evaluate_script(kBridgeProbe);
    // The probe returns a JSON text; the shell hands it back JSON-encoded.
    auto parsed = core::parse_json(result);
    std::string probe = parsed && parsed->is_string() ? std::string(parsed->get_string()) : result;
    core::log_event("Frontend bridge state: " + probe);
  } catch (const std::exception& failure) {
    core::log_event(std::string("Frontend bridge inspection failed: ") + failure.what());
  }
}

void DesktopApi::_load() {
  std::lock_guard guard(_lock);
  _data = _store.load();
  const json::value options_before = core::stored_or(_data, "work_status_options", nullptr);
  const json::value current_before = core::stored_or(_data, "current_work_status", nullptr);
  notebook::fix_status_options(_data);
  _file_holds_data = _store.file_holds_loaded() &&
                     core::stored_or(_data, "work_status_options", nullptr) == options_before &&
                     core::stored_or(_data, "current_work_status", nullptr) == current_before;
}

void DesktopApi::_save(bool create_backup) {
  std::lock_guard guard(_lock);
  core::OnFailure unsure([this] { _file_holds_data = false; });
  _store.save_saved_form(_data, create_backup);
  _file_holds_data = true;
}

void DesktopApi::_commit(const std::function<void(json::object&)>& change, bool create_backup) {
  std::lock_guard guard(_lock);
  // While the file holds the document, a failure reads it back instead of every
  // change paying for a copy of the whole notebook beforehand.
  std::optional<json::object> before;
  if (!_file_holds_data) before = _data;
  try {
    change(_data);
    _store.save_saved_form(_data, false);
    _file_holds_data = true;
  } catch (...) {
    _roll_back(std::move(before));
    throw;
  }
  if (create_backup) _store._create_backup();
}

void DesktopApi::_roll_back(std::optional<json::object> before) {
  if (before) {
    _data = std::move(*before);
    return;
  }
  if (std::optional<json::object> saved = _store.reread()) {
    _data = std::move(*saved);
    return;
  }
  _file_holds_data = false;
  core::log_event("Notebook roll-back could not read the data file back");
}

core::JsonText DesktopApi::_edit(const std::function<void(json::object&)>& change) {
  std::lock_guard guard(_lock);
  _commit(change);
  return _public_state_text();
}

json::array& DesktopApi::_records(std::string_view key) { return notebook::records(_data, key); }

json::object DesktopApi::_saved_state() {
  _save(true);
  return _public_state();
}

std::optional<fs::path> DesktopApi::_status_image_path(std::string_view status) {
  std::lock_guard guard(_lock);
  return notebook::status_picture_path(
      _data, status,
      {_locations.status_dir, _locations.default_status_working_image,
       _locations.default_status_thinking_image});
}

json::object DesktopApi::_state_without_records() {
  auto stored = [&](std::string_view key, json::value def) {
    return core::stored_or(_data, key, def);
  };
  std::string current_status =
      core::as_text(stored("current_work_status", notebook::DEFAULT_STATUS_WORKING));

  std::size_t total = 0, completed = 0;
  if (const json::value* todos = core::member(_data, "todos"); todos && todos->is_array()) {
    for (const auto& todo : todos->get_array()) {
      ++total;
      if (todo.is_object() && core::member_is_flag(todo.get_object(), "done", true)) {
        ++completed;
      }
    }
  }

  std::error_code ec;
  json::object settings;
  settings["always_on_top"] = core::truthy_member(_data, "always_on_top");
  settings["startup_enabled"] = fs::exists(_locations.startup_shortcut, ec);
  settings["offwork_time"] = stored("offwork_time", "18:30");
  settings["theme"] = stored("theme", "classic");
  settings["data_file"] = _store.data_file().string();
  settings["backup_dir"] = _store.backup_dir().string();

  json::object state;
  state["schema_version"] = stored("schema_version", notebook::SCHEMA_VERSION);
  state["user"] = stored("user", json::object());
  state["memo"] = stored("memo", "");
  state["todos"] = json::array();
  state["work_records"] = json::array();
  state["last_saved"] = stored("last_saved", "");
  state["settings"] = std::move(settings);
  state["work_status_options"] =
      stored("work_status_options", notebook::normalize_status_options(nullptr));
  state["current_work_status"] = current_status;
  state["current_status_image"] = platform::image_data_url(_status_image_path(current_status));
  state["projects"] = json::array();
  state["focus_sessions"] = json::array();
  state["metrics"] =
      json::object{{"total", total}, {"completed", completed}, {"pending", total - completed}};
  return state;
}

namespace {

// The large arrays of the public state, lent from the document rather than copied.
constexpr std::string_view kLentRecords[] = {"todos", "work_records", "projects", "focus_sessions"};

}  // namespace

template <class Use>
auto DesktopApi::_with_public_state(Use&& use) {
  std::lock_guard guard(_lock);
  json::object state = _state_without_records();
  // Values of one storage swap in constant time; each goes back on every way out.
  struct Lent {
    json::value* stored;
    json::value* shown;
  };
  std::vector<Lent> lent;
  for (std::string_view key : kLentRecords) {
    json::value* stored = _data.if_contains(key);
    if (stored != nullptr) lent.push_back({stored, &state[key]});
  }
  struct GiveBack {
    std::vector<Lent>& lent;
    ~GiveBack() {
      for (Lent& each : lent) each.stored->swap(*each.shown);
    }
  };
  for (Lent& each : lent) each.stored->swap(*each.shown);
  GiveBack give_back{lent};
  return use(std::as_const(state));
}

json::object DesktopApi::_public_state() {
  return _with_public_state([](const json::object& state) { return state; });
}

core::JsonText DesktopApi::_public_state_text() {
  return _with_public_state([this](const json::object& state) {
    // Room for the text and the host's few bytes around it, so neither grows it by a
    // copy; the first time, the data file's size is more than enough (pages
    // reserved but never written cost no memory).
    std::size_t room = _state_size + _state_size / 16;
    if (_state_size == 0) {
      std::error_code ec;
      const auto file_size = fs::file_size(_store.data_file(), ec);
      room = ec ? 0 : static_cast<std::size_t>(file_size);
    }
    core::JsonText text{core::to_json_compact(state, room)};
    _state_size = text.compact.size();
    return text;
  });
}

json::object DesktopApi::get_state() {
  std::lock_guard guard(_lock);
  core::log_event("Frontend requested application state");
  return _public_state();
}

core::JsonText DesktopApi::get_state_text() {
  std::lock_guard guard(_lock);
  core::log_event("Frontend requested application state");
  return _public_state_text();
}

}  // namespace quillmoor::bridge
