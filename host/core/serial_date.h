// Serial dates, the sheet's way of holding a day: a number of days with the time of day as its
// fraction. The spreadsheet's 1900 system counts day 1 as 1900-01-01 and keeps a February 29,
// 1900 (day 60) that the calendar never had; from 1900-03-01 (day 61) on, its serials equal the
// days since 1899-12-30, the origin files without that quirk (ods, ISO dates) count from. A book
// may count instead from 1904-01-01 (day 0), as the spreadsheet's 1904 system does: its serials
// are the 1900 system's less 1462, without a quirk.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);

enum class DateSystem : std::uint8_t { From1900, From1904 };

// The 1900 system's serial of the 1904 system's day 0.
inline constexpr std::int64_t days1904 = 1462;

// The last day a serial reaches in the system, 9999-12-31.
inline constexpr std::int64_t lastSerialDay(DateSystem system) {
  return system == DateSystem::From1904 ? 2958465 - days1904 : 2958465;
}

bool isLeapYear(std::int64_t year);
int daysInMonth(std::int64_t year, int month);

struct SerialDate {
  std::int64_t year;
  int month;
  int day;      // 0 for day 0, "January 0, 1900"
  int weekday;  // 0 = Sunday
};
// The date of a whole serial day in the 1900 system (day 0 and day 60 included).
SerialDate dateOfSerial(std::int64_t serial);
// The same in the book's system (a whole day from 0 to lastSerialDay).
SerialDate dateOfSerial(std::int64_t serial, DateSystem system);

// The serial of a date, as DATE makes it: a month past 12 or before 1 carries into the year, a
// day past the month's end or before its first into the months around it (day 0 is the month
// before's last), counted on the system's own calendar (the 1900 system's has its February 29,
// 1900). Nothing when the day lies before the system's day 0 or after 9999-12-31.
std::optional<std::int64_t> serialOfDate(std::int64_t year, std::int64_t month, std::int64_t day,
                                         DateSystem system = DateSystem::From1900);

// The system's serial of a day counted from 1899-12-30.
inline double serialOfDaysSince1899(double days, DateSystem system = DateSystem::From1900) {
  if (system == DateSystem::From1904) return days - static_cast<double>(days1904);
  return days < 61 ? days - 1 : days;
}

// Days since 1899-12-30 (the time of day as a fraction) of an ISO 8601 date "YYYY-MM-DD" with an
// optional "THH:MM:SS[.fff]"; false when the text is not one.
bool isoDateDays(std::string_view text, double& days);

}  // namespace host
