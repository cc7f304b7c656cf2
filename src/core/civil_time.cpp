/*
 * Converts between calendar fields and counts of days or seconds from 1970-01-01 through
 * std::chrono's proleptic Gregorian calendar, and reads the local clock into those fields. Day
 * arithmetic goes through the day number and back, so month and year rollovers come from chrono.
 * Seconds are summed from the fields with no zone applied.
 */
#include "core/civil_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quillmoor::core {

bool valid_civil_date(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 1900 is divisible by 100 but not by 400, so it is not leap and February 29 fails; 2000 is
  // leap.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Expects a valid date, e.g. one checked by valid_civil_date. For example 1970-01-02 gives 1 and
// 1969-12-31 gives -1.
std::int64_t civil_day_number(const CivilTime& time) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{time.year},
                            std::chrono::month{static_cast<unsigned>(time.month)},
                            std::chrono::day{static_cast<unsigned>(time.day)}};
  return sys_days{date}.time_since_epoch().count();
}

CivilTime civil_days_later(const CivilTime& time, std::int64_t days) {
  using namespace std::chrono;
  // Adding to the day number lets chrono carry over months and years: a month's last day plus one
  // lands on the next month's first. The time of day is copied unchanged.
  const year_month_day date{sys_days{sys_days::duration{civil_day_number(time) + days}}};
  CivilTime later = time;
  later.year = static_cast<int>(date.year());
  later.month = static_cast<int>(static_cast<unsigned>(date.month()));
  later.day = static_cast<int>(static_cast<unsigned>(date.day()));
  return later;
}

double civil_seconds(const CivilTime& time) {
  // For example, 1970-01-02 01:00:00 gives 86400 + 3600 = 90000. Microseconds are added as a
  // fraction afterwards.
  const std::int64_t whole =
      civil_day_number(time) * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
  return static_cast<double>(whole) + time.microsecond / 1e6;
}

CivilTime local_civil_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Flooring keeps the remainder non-negative, so the microsecond field stays within 0 to 999999.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm tm{};
  localtime_r(&t, &tm);
  CivilTime now;
  now.year = tm.tm_year + 1900;
  now.month = tm.tm_mon + 1;
  now.day = tm.tm_mday;
  now.hour = tm.tm_hour;
  now.minute = tm.tm_min;
  now.second = tm.tm_sec;
  now.microsecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::microseconds>(since_epoch - seconds).count());
  return now;
}

std::string civil_text(const CivilTime& time) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  return buffer;
}

// Takes the first ten characters, the date part when the year prints as four digits.
std::string civil_date_text(const CivilTime& time) { return civil_text(time).substr(0, 10); }

}  // namespace quillmoor::core
