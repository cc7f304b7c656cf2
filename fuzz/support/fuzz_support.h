// What every fuzzer shares: a private folder to work in, a network of its own,
// failures that stop the run, and the checks that what the program writes reads
// back as the same data.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"
#include "platform/paths.h"

namespace quillmoor::fuzz {

namespace fs = std::filesystem;

// Stops the run: libFuzzer keeps the input that got here as a crash.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

// This process's own folder under $TMPDIR, removed at exit. At the first call
// APPDATA, HOME and the XDG folders are pointed inside it and the Secret Service
// is made unreachable, so keys go to the key file there.
const fs::path& sandbox();
// sandbox()/name, empty.
fs::path empty_folder(std::string_view name);

// A program folder in the sandbox: the status pictures, a small front-end and
// CANARY_TEXT in a file beside the front-end, which must never be served.
fs::path make_app_dir();
inline constexpr std::string_view CANARY_TEXT = "canary-not-for-the-web";

// The locations of a program folder with the data folder in the sandbox.
platform::Locations sandbox_locations(const fs::path& app_dir);

// Moves this process into a network namespace of its own with only a loopback
// interface, so no call can reach another machine or another local service.
// Must run before any thread starts; stops the run when it cannot.
void isolate_network();

// `what` written in each of the program's layouts reads back as the same data.
void expect_reads_back(const json::value& value, std::string_view what);
// The same data, numbers included to the last bit.
void expect_same(const json::value& got, const json::value& want, std::string_view what);

// The object in a JSON file the program wrote; stops the run when the file is
// not one.
json::object read_written_json(const fs::path& path, std::string_view what);

// Whether `name` is a bare file name: not empty, no folder part, not "." or "..".
bool is_bare_name(std::string_view name);

}  // namespace quillmoor::fuzz
