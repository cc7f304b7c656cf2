/*
 * Implements the shared test helpers. TempDir makes a unique folder under the system temp folder
 * and removes it with all its contents at the end. DataFolderTest points APPDATA, HOME and the XDG
 * data and config folders into that folder and drops CODEX_HOME, so the program under test reads
 * and writes only there. The remaining functions read and write files, pick messages out of logs
 * and parse test JSON.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace quillmoor::testing {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "quillmoor-test-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so the finished name is read back from
  // `pattern`.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

void DataFolderTest::SetUp() {
  setenv("APPDATA", (root() / "appdata").c_str(), 1);
  setenv("HOME", (root() / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root() / "xdg-data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root() / "xdg-config").c_str(), 1);
  // Removing it keeps a CODEX_HOME from the environment of whoever runs the tests from leaking
  // into them.
  unsetenv("CODEX_HOME");
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<std::string> log_messages(const fs::path& log_file) {
  // "[YYYY-MM-DD HH:MM:SS] " opens every message.
  constexpr std::size_t kStampLength = 22;
  std::vector<std::string> messages;
  std::istringstream log(read_text(log_file));
  for (std::string line; std::getline(log, line);) {
    // A line must start with '[' and be longer than the 22-character stamp. "[YYYY-MM-DD HH:MM:SS]
    // saved" yields "saved", while a bare stamp or a continuation line is dropped.
    if (line.size() > kStampLength && line[0] == '[') messages.push_back(line.substr(kStampLength));
  }
  return messages;
}

json::value js(std::string_view text) {
  auto value = core::parse_json(text);
  if (!value) throw std::invalid_argument("test JSON does not parse: " + std::string(text));
  // Parse failures throw here, so a test never goes on with an empty value.
  return *std::move(value);
}

std::vector<std::string> keys_of(const json::object& obj) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : obj) keys.emplace_back(key);
  return keys;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace quillmoor::testing
