/*
 * Shared helpers for every fuzzer: a per-process sandbox folder under the temp directory, with the
 * environment pointed into it, fixtures written inside it, a private network namespace, and checks
 * that stop the run through fail(). sandbox() makes the folder on first use and caches it in
 * sandbox_root, so empty_folder, make_app_dir and sandbox_locations all create it as a side
 * effect. The comparison helpers report through excerpt, so very large values are shortened before
 * they are printed.
 */
#include "support/fuzz_support.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "core/files.h"

namespace quillmoor::fuzz {

namespace {

// Keeps at most the first 2000 bytes and marks a cut with an ellipsis: a 5000-byte text prints as
// its first 2000 bytes followed by "…", while a 2000-byte text prints whole.
std::string excerpt(std::string_view text) {
  constexpr std::size_t kLimit = 2000;
  if (text.size() <= kLimit) return std::string(text);
  return std::string(text.substr(0, kLimit)) + "…";
}

// Creates missing parent folders first, so fixtures can go into a tree that does not exist yet,
// and truncates any earlier content.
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

fs::path sandbox_root;

void remove_sandbox() {
  std::error_code ignored;
  fs::remove_all(sandbox_root, ignored);
}

}  // namespace

// The message is flushed before abort() so that it is not lost when the process stops.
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
  // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot make the sandbox", std::strerror(errno));
  sandbox_root = pattern;
  std::atexit(remove_sandbox);

  // Each variable is overwritten (last argument 1), so settings from the calling shell cannot
  // point the program outside the sandbox.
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
  // The jpeg text is built with an explicit length of 22 because its bytes contain NULs, which
  // would end a string made from a plain C literal.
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
  // Called only for its side effect: the environment must point into the sandbox before the
  // locations are worked out.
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
  // An unprivileged process must deny setgroups before it may write gid_map; each map sends the
  // one current id to itself, so files keep their owner.
  if (uid != 0) {
    write_proc_file("/proc/self/setgroups", "deny");
    write_proc_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    write_proc_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
  }
  // A new namespace starts with its loopback interface down.
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) fail("cannot open a socket", std::strerror(errno));
  // The request is zeroed and the name is copied with at most IFNAMSIZ-1 bytes, so it stays
  // NUL-terminated. The flags are read first, so that only IFF_UP is added to them.
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (ioctl(sock, SIOCGIFFLAGS, &request) != 0) fail("cannot read lo", std::strerror(errno));
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (ioctl(sock, SIOCSIFFLAGS, &request) != 0) fail("cannot bring lo up", std::strerror(errno));
  close(sock);
}

void expect_same(const json::value& got, const json::value& want, std::string_view what) {
  if (core::json_equal(got, want)) return;
  fail(std::string(what) + " changed", "got:  " + excerpt(core::to_json_compact(got)) +
                                           "\nwant: " + excerpt(core::to_json_compact(want)));
}

void expect_reads_back(const json::value& value, std::string_view what) {
  // Each layout is written, parsed again and compared with the original, so a value that survives
  // compact output but not indented output still fails.
  for (std::string text :
       {core::to_json_indented(value), core::to_json_compact(value), core::to_json_spaced(value)}) {
    std::optional<json::value> again = core::parse_json(text);
    if (!again) fail(std::string(what) + " as written is not JSON the program reads", text);
    expect_same(*again, value, std::string(what) + " read back");
  }
}

json::object read_written_json(const fs::path& path, std::string_view what) {
  std::optional<std::string> text = core::try_read_file(path);
  if (!text) fail(std::string(what) + " cannot be read", path.string());
  std::optional<json::value> parsed = core::parse_json(*text);
  // Only an object is returned; a parse failure or any other root type falls through to fail,
  // which does not return.
  if (parsed && parsed->is_object()) return std::move(parsed->get_object());
  fail(std::string(what) + " is not a JSON object the program reads", *text);
}

bool is_bare_name(std::string_view name) {
  // Both slash and NUL are searched for; the explicit length 2 keeps the NUL in the set of
  // characters.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace quillmoor::fuzz
