/*
 * Tests picture_type, which names a media type from a file's first bytes, and check_picture_file,
 * which checks the size against MAX_PICTURE_BYTES before looking at the content. Text that only
 * begins like a picture, a RIFF file that is not WEBP, a header cut short, SVG, PDF and empty
 * input all give no type. A missing file raises a std::system_error carrying the errno and a
 * message that starts with "stat " followed by the path.
 */
#include "platform/picture_file.h"

#include <gtest/gtest.h>

#include <system_error>

#include "support/test_support.h"

namespace quillmoor::platform {
namespace {

using namespace std::string_literals;
using quillmoor::testing::TempDir;
using quillmoor::testing::write_text;
namespace fs = std::filesystem;

// Opening bytes that picture_type takes for PNG and BMP; the size test pads kPng with resize_file,
// so only its head matters.
const std::string kPng = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
const std::string kBmp = "BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0"s;

TEST(PictureType, ToldByTheFirstBytes) {
  struct Case {
    std::string head;
    std::optional<std::string> type;
  };
  for (const Case& c : {
           Case{kPng, "image/png"},
           Case{"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
           Case{"GIF89a\x01\0\x01\0"s, "image/gif"},
           Case{"GIF87a"s, "image/gif"},
           Case{"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
           Case{kBmp, "image/bmp"},
           Case{"BMP is a nice format, they say"s, std::nullopt},  // text starting with BM
           Case{"RIFF\x24\0\0\0WAVEfmt "s, std::nullopt},          // a sound, not a picture
           Case{"\x89PNG\r\n"s, std::nullopt},                     // cut short
           Case{"<svg xmlns='http://www.w3.org/2000/svg'/>"s, std::nullopt},
           Case{"%PDF-1.7"s, std::nullopt},
           Case{""s, std::nullopt},
       }) {
    EXPECT_EQ(picture_type(c.head), c.type) << c.head;
  }
}

TEST(PictureFile, SizeFirstThenContent) {
  TempDir tmp;
  const fs::path limit = tmp.path() / "limit.dat";
  write_text(limit, kPng);
  // A file of exactly MAX_PICTURE_BYTES still passes and one byte more is too_large, so the limit
  // is inclusive.
  fs::resize_file(limit, MAX_PICTURE_BYTES);
  const fs::path big = tmp.path() / "big.png";
  write_text(big, kPng);
  fs::resize_file(big, MAX_PICTURE_BYTES + 1);
  const fs::path named = tmp.path() / "notes.png";
  write_text(named, "just text with a picture's name");
  const fs::path empty = tmp.path() / "empty.png";
  write_text(empty, "");
  // A folder with a picture's name is judged not_a_picture rather than raising an error.
  fs::create_directories(tmp.path() / "folder.png");

  struct Case {
    fs::path path;
    PictureCheck want;
  };
  for (const Case& c :
       {Case{limit, PictureCheck::picture}, Case{big, PictureCheck::too_large},
        Case{named, PictureCheck::not_a_picture}, Case{empty, PictureCheck::not_a_picture},
        Case{tmp.path() / "folder.png", PictureCheck::not_a_picture}}) {
    EXPECT_EQ(check_picture_file(c.path), c.want) << c.path;
  }

  const fs::path gone = tmp.path() / "gone.png";
  try {
    check_picture_file(gone);
    ADD_FAILURE() << "a missing file was judged";
  } catch (const std::system_error& failure) {
    EXPECT_EQ(failure.code(), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(std::string(failure.what()).starts_with("stat " + gone.string())) << failure.what();
  }
}

}  // namespace
}  // namespace quillmoor::platform
