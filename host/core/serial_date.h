// Serial dates, the sheet's way of holding a day: a number of days with the time of day as its
// fraction. The spreadsheet's 1900 system counts day 1 as 1900-01-01 and keeps a February 29,
// 1900 (day 60) that the calendar never had; from 1900-03-01 (day 61) on, its serials equal the
// days since 1899-12-30, the origin files without that quirk (ods, ISO dates) count from.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);

struct SerialDate {
  std::int64_t year;
  int month;
  int day;      // 0 for day 0, "January 0, 1900"
  int weekday;  // 0 = Sunday
};
// The date of a whole serial day in the 1900 system (day 0 and day 60 included).
SerialDate dateOfSerial(std::int64_t serial);

// The 1900 system's serial of a day counted from 1899-12-30.
inline double serialOfDaysSince1899(double days) {
  return days < 61 ? days - 1 : days;
}

// Days since 1899-12-30 (the time of day as a fraction) of an ISO 8601 date "YYYY-MM-DD" with an
// optional "THH:MM:SS[.fff]"; false when the text is not one.
bool isoDateDays(std::string_view text, double& days);

}  // namespace host
