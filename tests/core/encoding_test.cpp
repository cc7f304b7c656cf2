// Base64, UUIDs and time stamps: the small encodings stored in records and names.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/regex.h"
#include "core/time_stamp.h"
#include "core/uuid.h"

namespace quillmoor::core {
namespace {

struct Base64Case {
  std::string bytes;
  std::string_view text;
};

TEST(Base64Test, EncodesAndDecodesKnownVectors) {
  using namespace std::string_literals;
  const Base64Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"\x00\xff\xfe\x01"s, "AP/+AQ=="},  // exercises '+' and '/' and a NUL byte
      {"中文", "5Lit5paH"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64Test, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{256}}) {
    const std::string part = bytes.substr(0, n);
    EXPECT_EQ(base64_decode(base64_encode(part)), part) << n;
  }
}

TEST(Base64Test, RejectsAnythingButStrictPaddedText) {
  const std::string_view bad[] = {
      "abc",       // missing padding
      "Zg",        // missing padding
      "Zg=",       // short padding
      "ab=c",      // padding in the middle
      "YWJj\n",    // trailing line break
      "YW Jj",     // blank inside
      "YWJj=",     // padding after a complete group
      "YWJj====",  // extra padding
      "YWJ*",      // outside the alphabet
      "YW-_",      // URL-safe alphabet
      "Zh==",      // leftover bits not zero
  };
  for (auto text : bad) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

// Stored salts are read the forgiving way.
TEST(Base64Test, LenientReadingSkipsStrayCharactersAndNeedsAWholeFill) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  for (const Case& c : {
           Case{"QUJD", "ABC"},
           Case{"QUI=", "AB"},
           Case{"QQ==", "A"},
           Case{"Q Q\n=-=", "A"},                 // blanks, line breaks and "-" are skipped
           Case{"=QQ==", "A"},                    // a fill before two data characters is ignored
           Case{"QQ==trailing", "A"},             // a complete fill ends the text
           Case{"QR==", "A"},                     // leftover bits are dropped
           Case{"QQ=A=", std::string("A\0", 2)},  // a lone "=" inside a group is skipped
           Case{"", ""},
           Case{"QQ", std::nullopt},
           Case{"QQ=", std::nullopt},
           Case{"QUJDR", std::nullopt},
           Case{"Q===", std::nullopt},
       }) {
    EXPECT_EQ(base64_decode_lenient(c.text), c.want) << c.text;
  }
}

TEST(UuidTest, IsRandomVersion4InCanonicalForm) {
  const Regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  // Enough draws that a fixed or forgotten version/variant nibble would show.
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(form.matches_whole(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// Formats a time_t like the stamps, for bracketing a stamp between two readings.
std::string local_format(std::time_t t, const char* pattern) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[64];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, pattern, &tm));
}

// Pins the zone far from UTC, so a stamp taken in UTC cannot pass for local time.
class TimeStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    setenv("TZ", "QST-09:30", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_tz_;
};

// The stamps read the precise clock; std::time may read a coarser one that lags.
std::time_t clock_now() {
  return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

TEST_F(TimeStampTest, NowTextIsLocalTimeToTheSecond) {
  const std::time_t before = clock_now();
  const std::string text = now_text();
  const std::time_t after = clock_now();
  EXPECT_TRUE(Regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})").matches_whole(text)) << text;
  EXPECT_LE(local_format(before, "%Y-%m-%d %H:%M:%S"), text);
  EXPECT_GE(local_format(after, "%Y-%m-%d %H:%M:%S"), text);
}

TEST_F(TimeStampTest, BackupStampsHaveTheirFormsAndOrder) {
  const std::time_t before = clock_now();
  const std::string second = backup_stamp_second();
  const std::string micro1 = backup_stamp_micro();
  const std::string micro2 = backup_stamp_micro();
  const std::time_t after = clock_now();

  EXPECT_EQ(second.size(), 15u);
  EXPECT_TRUE(Regex(R"(\d{8}_\d{6})").matches_whole(second)) << second;
  for (const auto& micro : {micro1, micro2}) {
    EXPECT_EQ(micro.size(), 22u);
    EXPECT_TRUE(Regex(R"(\d{8}_\d{6}_\d{6})").matches_whole(micro)) << micro;
    EXPECT_LE(local_format(before, "%Y%m%d_%H%M%S"), micro.substr(0, 15));
    EXPECT_GE(local_format(after, "%Y%m%d_%H%M%S"), micro.substr(0, 15));
  }
  EXPECT_LE(local_format(before, "%Y%m%d_%H%M%S"), second);
  EXPECT_LE(second, micro1.substr(0, 15));
  EXPECT_LE(micro1, micro2);
}

}  // namespace
}  // namespace quillmoor::core
