#include "support/fuzz_support.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "core/files.h"

namespace quillmoor::fuzz {

namespace {

std::string excerpt(std::string_view text) {
  constexpr std::size_t kLimit = 2000;
  if (text.size() <= kLimit) return std::string(text);
  return std::string(text.substr(0, kLimit)) + "…";
}

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) fail("cannot write a fixture", path.string());
}

void write_proc_file(const char* path, const std::string& content) {
  std::ofstream out(path);
  out << content;
  if (!out) fail("cannot write", path);
}

bool is_number(const json::value& value) {
  return value.is_int64() || value.is_uint64() || value.is_double();
}

double as_double(const json::value& value) {
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  return value.get_double();
}

// json_equal, except that two numbers may be one unit in the last place apart.
bool equal_within_one_unit(const json::value& a, const json::value& b) {
  if (is_number(a) && is_number(b)) {
    const double x = as_double(a);
    const double y = as_double(b);
    return x == y || std::nextafter(x, y) == y;
  }
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    const json::array& x = a.get_array();
    const json::array& y = b.get_array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!equal_within_one_unit(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    const json::object& x = a.get_object();
    const json::object& y = b.get_object();
    if (x.size() != y.size()) return false;
    for (const auto& member : x) {
      const json::value* other = y.if_contains(member.key());
      if (other == nullptr || !equal_within_one_unit(member.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

std::mutex tolerated_mutex;
std::map<std::string, std::size_t, std::less<>> tolerated;

bool is_power_of_ten(std::size_t n) {
  while (n >= 10 && n % 10 == 0) n /= 10;
  return n == 1;
}

fs::path sandbox_root;

void remove_sandbox() {
  std::error_code ignored;
  fs::remove_all(sandbox_root, ignored);
}

}  // namespace

void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\n==quillmoor-fuzz== %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::string shown = excerpt(detail);
    std::fprintf(stderr, "%s\n", shown.c_str());
  }
  std::fflush(stderr);
  std::abort();
}

const fs::path& sandbox() {
  if (!sandbox_root.empty()) return sandbox_root;
  std::string pattern = (fs::temp_directory_path() / "quillmoor-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot make the sandbox", std::strerror(errno));
  sandbox_root = pattern;
  std::atexit(remove_sandbox);

  setenv("APPDATA", (sandbox_root / "appdata").c_str(), 1);
  setenv("HOME", (sandbox_root / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (sandbox_root / "xdg-data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (sandbox_root / "xdg-config").c_str(), 1);
  // No Secret Service answers here, so the master key lives in the key file.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (sandbox_root / "no-bus").string()).c_str(),
         1);
  return sandbox_root;
}

fs::path empty_folder(std::string_view name) {
  fs::path folder = sandbox() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

fs::path make_app_dir() {
  const fs::path app = sandbox() / "app";
  // The smallest pictures that still start as a JPEG does.
  const std::string jpeg(
      "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
      "\xFF\xD9",
      22);
  write_file(app / "assets" / "status" / "hotblood-working.jpg", jpeg);
  write_file(app / "assets" / "status" / "cow-thinking.jpg", jpeg);
  write_file(app / "version.json",
             R"({"name": "Quillmoor记事本", "version": "0.1.0", "release_date": "2024-05-01", )"
             R"("channel": "stable"})");
  write_file(app / "CHANGELOG.md", "# 0.1.0\n\n- 第一个版本\n");
  const fs::path web = app / "ai-workspace-ui" / "dist" / "client";
  write_file(web / "index.html",
             "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quillmoor记事本</title>"
             "<script src=\"assets/index.js\"></script></head><body><div id=\"app\"></div>"
             "</body></html>\n");
  write_file(web / "assets" / "index.js", "window.started = true;\n");
  write_file(web / "assets" / "index.css", "body { margin: 0; }\n");
  write_file(web / "assets" / "module.mjs", "export const x = 1;\n");
  // Files just outside the front-end: no request may ever get them.
  write_file(app / "ai-workspace-ui" / "dist" / "secret.txt", CANARY_TEXT);
  write_file(app / "secret.txt", CANARY_TEXT);
  return app;
}

platform::Locations sandbox_locations(const fs::path& app_dir) {
  sandbox();
  return platform::resolve_locations(app_dir);
}

void isolate_network() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  int flags = CLONE_NEWNET;
  if (uid != 0) flags |= CLONE_NEWUSER;  // lets a normal user make the network namespace
  if (unshare(flags) != 0) {
    fail("cannot give the fuzzer a network of its own (unshare)", std::strerror(errno));
  }
  if (uid != 0) {
    write_proc_file("/proc/self/setgroups", "deny");
    write_proc_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    write_proc_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
  }
  // A new namespace starts with its loopback interface down.
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) fail("cannot open a socket", std::strerror(errno));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (ioctl(sock, SIOCGIFFLAGS, &request) != 0) fail("cannot read lo", std::strerror(errno));
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (ioctl(sock, SIOCSIFFLAGS, &request) != 0) fail("cannot bring lo up", std::strerror(errno));
  close(sock);
}

bool tolerate_number_faults() {
  static const bool tolerate = [] {
    const char* value = std::getenv("QUILLMOOR_FUZZ_TOLERATE_NUMBER_FAULTS");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return tolerate;
}

void count_tolerated_fault(std::string_view what) {
  std::lock_guard guard(tolerated_mutex);
  auto it = tolerated.find(what);
  if (it == tolerated.end()) it = tolerated.emplace(std::string(what), 0).first;
  // Printed as it goes: a run stopped by a signal ends without exit handlers.
  if (is_power_of_ten(++it->second)) {
    std::fprintf(stderr, "==quillmoor-fuzz== tolerated number fault %zu times: %s\n", it->second,
                 it->first.c_str());
  }
}

bool holds_non_finite(const json::value& value) {
  switch (value.kind()) {
    case json::kind::double_:
      return !std::isfinite(value.get_double());
    case json::kind::array:
      for (const auto& item : value.get_array()) {
        if (holds_non_finite(item)) return true;
      }
      return false;
    case json::kind::object:
      for (const auto& member : value.get_object()) {
        if (holds_non_finite(member.value())) return true;
      }
      return false;
    default:
      return false;
  }
}

void expect_same(const json::value& got, const json::value& want, std::string_view what) {
  if (core::json_equal(got, want)) return;
  if (tolerate_number_faults() && (holds_non_finite(got) || holds_non_finite(want))) {
    count_tolerated_fault("a number that is not finite");
    return;
  }
  if (tolerate_number_faults() && equal_within_one_unit(got, want)) {
    count_tolerated_fault("a number read back one unit off");
    return;
  }
  fail(std::string(what) + " changed", "got:  " + excerpt(core::to_json_compact(got)) +
                                           "\nwant: " + excerpt(core::to_json_compact(want)));
}

void expect_reads_back(const json::value& value, std::string_view what) {
  for (std::string text :
       {core::to_json_indented(value), core::to_json_compact(value), core::to_json_spaced(value)}) {
    std::optional<json::value> again = core::parse_json(text);
    if (!again) {
      if (tolerate_number_faults() && holds_non_finite(value)) {
        count_tolerated_fault("a number out of range written as Infinity");
        return;
      }
      fail(std::string(what) + " as written is not JSON the program reads", text);
    }
    expect_same(*again, value, std::string(what) + " read back");
  }
}

std::optional<json::object> read_written_json(const fs::path& path, std::string_view what) {
  std::optional<std::string> text = core::try_read_file(path);
  if (!text) fail(std::string(what) + " cannot be read", path.string());
  std::optional<json::value> parsed = core::parse_json(*text);
  if (parsed && parsed->is_object()) return std::move(parsed->get_object());
  if (tolerate_number_faults() &&
      (text->find("Infinity") != std::string::npos || text->find("NaN") != std::string::npos)) {
    count_tolerated_fault("a number out of range written as Infinity");
    return std::nullopt;
  }
  fail(std::string(what) + " is not a JSON object the program reads", *text);
}

bool is_bare_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace quillmoor::fuzz
