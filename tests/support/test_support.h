// Shared pieces of the tests: a temporary folder per test that also serves as
// the data folder (APPDATA and the XDG folders point into it).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/user_error.h"

namespace quillmoor::testing {

namespace fs = std::filesystem;

// A fresh, empty folder removed again at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A test whose environment points APPDATA, HOME and XDG_* into a temp folder.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  fs::path root() const { return tmp_.path(); }
  fs::path data_root() const { return tmp_.path() / "appdata" / "QuillmoorNotebook"; }

 private:
  TempDir tmp_;
};

std::string read_text(const fs::path& path);
void write_text(const fs::path& path, const std::string& text);
// The messages of a log file without their time stamps; a line that continues a
// message on the next line is left out.
std::vector<std::string> log_messages(const fs::path& log_file);

// JSON text written in a test, read the way the program reads its files; text
// that does not parse throws, naming the text.
json::value js(std::string_view text);
// The keys of an object in their stored order.
std::vector<std::string> keys_of(const json::object& obj);
// `piece` written `times` times over: long texts for the limits.
std::string repeat(std::string_view piece, std::size_t times);

// The message of the UserError the call throws, or "" when it returns.
template <class Call>
std::string refusal(Call&& call) {
  try {
    call();
  } catch (const UserError& error) {
    return error.what();
  }
  return "";
}

}  // namespace quillmoor::testing
