/*
 * Converts between civil dates and the spreadsheet's serial days in both date systems, and reads
 * ISO 8601 dates. daysFromCivil is the shared base: serialOfDate and isoDateDays measure days from
 * 1899-12-30 as differences of its results, and serialOfDate then shifts them into the chosen
 * system. dateOfSerial runs the other way, from a 1900-system serial to days since 1970-01-01 and
 * then to year, month and day; its 1904 overload first adds days1904.
 */
#include "host/core/serial_date.h"

namespace host {

// Counts years from March so the leap day ends a year: January and February join the year before,
// era is the 400-year cycle rounded down, doy the day from March 1 and doe the day within the era.
// For 1970-01-01: era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The spreadsheet's 1900 calendar: day 0 is January 0, 1900, and day 60 the February 29 that
// year never had; both are shown, the days after keep their usual dates.
SerialDate dateOfSerial(std::int64_t serial) {
  // Day 1 gives 0, Sunday, and the count runs on through day 60, so day 61, 1900-03-01, gives
  // (61+6)%7 = 4, Thursday.
  const int weekday = static_cast<int>((serial + 6) % 7);
  if (serial == 0) return {1900, 1, 0, weekday};
  if (serial == 60) return {1900, 2, 29, weekday};
  // Days since 1970-01-01, then the civil date (proleptic Gregorian).
  std::int64_t z = (serial < 60 ? serial : serial - 1) - 25568 + 719468;
  // Serials below 60 count from 1899-12-31, later ones, less the invented day, from 1899-12-30;
  // day 61 gives z = 693960, then era 4, doe 109572, yoe 300, doy 0, mp 0: March 1, 1900.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day, weekday};
}

SerialDate dateOfSerial(std::int64_t serial, DateSystem system) {
  return dateOfSerial(system == DateSystem::From1904 ? serial + days1904 : serial);
}

bool isLeapYear(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

std::optional<std::int64_t> serialOfDate(std::int64_t year, std::int64_t month, std::int64_t day,
                                         DateSystem system) {
  // Far beyond 9999 either way nothing is a date; the bounds keep the sums below from overflowing.
  constexpr std::int64_t far = std::int64_t{1} << 40;
  if (year < -far || year > far || month < -far || month > far || day < -far || day > far)
    return std::nullopt;
  // Carries the month into the year rounding down, so m stays in 1..12: year 2024 with month 14
  // gives 2025 and 2, with month 0 gives 2023 and 12.
  const std::int64_t months = year * 12 + (month - 1);
  const std::int64_t y = months >= 0 ? months / 12 : -((-months + 11) / 12);
  const auto m = static_cast<unsigned>(months - y * 12 + 1);
  // The month's first day, then its days counted on: the 1900 system's calendar runs on through
  // its February 29, 1900, as the serials do.
  const std::int64_t first = daysFromCivil(y, m, 1) - daysFromCivil(1899, 12, 30);
  std::int64_t serial = 0;
  if (system == DateSystem::From1904) {
    serial = first - days1904 + day - 1;
  } else {
    // A month starting before 1900-03-01 (first below 61) sits one serial lower, so 1900-02-29
    // lands on 60; serialOfDate(1900, 3, 0), with first 61, gives 60 too.
    serial = (first < 61 ? first - 1 : first) + day - 1;
  }
  if (serial < 0 || serial > lastSerialDay(system)) return std::nullopt;
  return serial;
}

namespace {

bool readDigits(std::string_view& text, std::size_t count, unsigned& out) {
  if (text.size() < count) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  text.remove_prefix(count);
  return true;
}

bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

bool isoDateDays(std::string_view text, double& days) {
  unsigned year = 0, month = 0, day = 0;
  if (!readDigits(text, 4, year) || !take(text, '-') || !readDigits(text, 2, month) ||
      !take(text, '-') || !readDigits(text, 2, day))
    return false;
  if (year == 0 || month < 1 || month > 12 || day < 1 ||
      day > static_cast<unsigned>(daysInMonth(year, static_cast<int>(month))))
    return false;
  double fraction = 0;
  if (take(text, 'T')) {
    unsigned h = 0, m = 0, s = 0;
    if (!readDigits(text, 2, h) || !take(text, ':') || !readDigits(text, 2, m) ||
        !take(text, ':') || !readDigits(text, 2, s) || h > 23 || m > 59 || s > 59)
      return false;
    double seconds = h * 3600.0 + m * 60.0 + s;
    if (take(text, '.')) {
      double scale = 0.1;
      if (text.empty()) return false;
      while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
        seconds += (text.front() - '0') * scale;
        scale /= 10;
        text.remove_prefix(1);
      }
    }
    fraction = seconds / 86400.0;
  }
  if (!text.empty()) return false;
  // No 1900 quirk is applied here: 1900-03-01 gives 61 and 2000-01-01T12:00:00 gives 36526.5;
  // serialOfDaysSince1899 maps these to a system's serial.
  days = static_cast<double>(daysFromCivil(year, month, day) - daysFromCivil(1899, 12, 30)) +
         fraction;
  return true;
}

}  // namespace host
