/*
 * Checks that image_data_url turns a readable file into a base64 data URL, picking the media type
 * from the extension regardless of its case and falling back to image/jpeg for an unknown one, and
 * gives an empty string for no path, a missing file or a folder.
 */
#include "platform/media_types.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "support/test_support.h"

namespace quillmoor::platform {
namespace {

using quillmoor::testing::TempDir;
using quillmoor::testing::write_text;

// Builds the expected URL independently, so each case compares whole strings.
std::string data_url(std::string_view type, std::string_view content) {
  return "data:" + std::string(type) + ";base64," + core::base64_encode(content);
}

TEST(ImageDataUrl, TypeByExtensionAndNothingForWhatCannotBeRead) {
  TempDir dir;
  write_text(dir.path() / "a.PNG", "png");
  write_text(dir.path() / "b.unknownext", "raw");
  EXPECT_EQ(image_data_url(dir.path() / "a.PNG"), data_url("image/png", "png"));
  EXPECT_EQ(image_data_url(dir.path() / "b.unknownext"), data_url("image/jpeg", "raw"));
  EXPECT_EQ(image_data_url(std::nullopt), "");
  EXPECT_EQ(image_data_url(dir.path() / "missing.png"), "");
  EXPECT_EQ(image_data_url(dir.path()), "");
}

}  // namespace
}  // namespace quillmoor::platform
