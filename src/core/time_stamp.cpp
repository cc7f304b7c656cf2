/*
 * Turns one reading of the system clock into local wall-clock text with strftime, so each stamp's
 * parts agree with each other; file times come from stat's modification time instead. Every public
 * function goes through local_now and then format.
 */
#include "core/time_stamp.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quillmoor::core {

namespace {

struct LocalNow {
  std::tm tm{};
  long micros = 0;
};

// The seconds are floored, so the fraction left over always lies in [0, 1 s); for instance,
// 12.345678 s since the epoch gives t = 12 and micros = 345678, and localtime_r then fills in the
// local broken-down time from t.
LocalNow local_now() {
  const auto now = std::chrono::system_clock::now();
  const auto since_epoch = now.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  LocalNow result;
  result.micros = static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(since_epoch - seconds).count());
  const std::time_t t = static_cast<std::time_t>(seconds.count());
  localtime_r(&t, &result.tm);
  return result;
}

std::string format(const std::tm& tm, const char* pattern) {
  char buffer[64];
  // strftime returns 0 when the result would not fit in 64 bytes, so an overlong pattern gives an
  // empty string rather than a cut one.
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, n);
}

}  // namespace

std::string now_text() { return format(local_now().tm, "%Y-%m-%d %H:%M:%S"); }

std::string backup_stamp_micro() {
  // Seconds and microseconds come from the same reading, so the stamp never
  // pairs one second with the fraction of the next.
  const LocalNow now = local_now();
  // micros stays below 1,000,000, so "%06ld" writes six digits plus the terminator into eight
  // bytes; 4200 becomes "004200".
  char micros[8];
  std::snprintf(micros, sizeof micros, "%06ld", now.micros);
  return format(now.tm, "%Y%m%d_%H%M%S_") + micros;
}

std::string backup_stamp_second() { return format(local_now().tm, "%Y%m%d_%H%M%S"); }

std::string local_time_text(const char* pattern) { return format(local_now().tm, pattern); }

std::string file_time_text(const std::filesystem::path& file) {
  struct stat info {};
  // Any stat failure, such as a missing file or no permission, gives the empty text.
  if (::stat(file.c_str(), &info) != 0) return "";
  std::tm tm{};
  localtime_r(&info.st_mtime, &tm);
  return format(tm, "%Y-%m-%d %H:%M:%S");
}

}  // namespace quillmoor::core
