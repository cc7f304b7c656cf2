// Wall-clock times as the user reads them: calendar fields without a zone.
// Differences between two of them are taken on the fields alone, so a clock
// change between them does not count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::core {

struct CivilTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
};

// Whether the date exists in the proleptic Gregorian calendar (years 1 to 9999).
bool valid_civil_date(int year, int month, int day);
// Days from 1970-01-01 to the date.
std::int64_t civil_day_number(const CivilTime& time);
// The same time of day `days` calendar days later (earlier when negative).
CivilTime civil_days_later(const CivilTime& time, std::int64_t days);
// Seconds from 1970-01-01 00:00:00 to the time, on the calendar fields alone.
double civil_seconds(const CivilTime& time);
// The local wall-clock time now, to the microsecond.
CivilTime local_civil_now();
// "%Y-%m-%d %H:%M:%S" and "%Y-%m-%d".
std::string civil_text(const CivilTime& time);
std::string civil_date_text(const CivilTime& time);

}  // namespace quillmoor::core
