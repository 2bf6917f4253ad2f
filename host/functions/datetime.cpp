// Dates and times: serial days in the book's own date system (host/core/serial_date.h), the time
// of day as their fraction.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/host_choices.h"
#include "host/core/serial_date.h"
#include "host/core/typed_entry.h"
#include "host/functions/categories.h"
#include "host/functions/ranges.h"

namespace host::categories {

namespace {

using Kind = Value::Kind;

// An integer argument: truncated, held within a range no date or count needs to pass.
std::int64_t whole(double n) {
  return truncated(n, 1e15);
}

// ---- reading dates written as text (DATEVALUE, and a date argument given as text)

constexpr std::string_view monthNames[] = {"january", "february", "march",     "april",
                                           "may",     "june",     "july",      "august",
                                           "september", "october", "november", "december"};

// The month a word names, in full or by its first three letters (any case); 0 for none.
int monthNamed(std::string_view word) {
  // Words shorter than three letters name no month, so "ma" cannot match both March and May.
  if (word.size() < 3) return 0;
  for (int m = 0; m < 12; ++m) {
    const std::string_view name = monthNames[m];
    // A word matches only as the exact three-letter start or the whole name: "jun" and "june" give
    // 6, "sept" and "junes" give 0.
    if (word.size() <= name.size() && (word.size() == 3 || word.size() == name.size()) &&
        equalsIgnoringCase(word, name.substr(0, word.size())))
      return m + 1;
  }
  // A 0 here makes dateOfText reject the text through its month check.
  return 0;
}

// A run of digits (number true) or of letters from the date text; text views into the caller's
// string and lives only as long as it does.
struct Piece {
  bool number;
  std::string_view text;
};

// The serial day a date text names: YYYY-MM-DD and YYYY/MM/DD, M/D/YYYY and M-D-YYYY (a year of
// two digits is 1930 to 2029), D-Mon-YYYY, D Month YYYY, Month D, YYYY, and each without its year
// (this year). Nothing when it names no date of the system.
std::optional<std::int64_t> dateOfText(std::string_view text, DateSystem system,
                                       std::int64_t thisYear) {
  // Spaces, hyphens, slashes and commas only separate pieces; any other character, such as a
  // colon, rejects the whole text, which is why dateTimeOfText splits a time off before calling
  // here.
  std::vector<Piece> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '-' || c == '/' || c == ',') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    if (isDigit(c)) {
      while (i < text.size() && isDigit(text[i])) ++i;
      pieces.push_back({true, text.substr(start, i - start)});
    } else if (isLetter(c)) {
      while (i < text.size() && isLetter(text[i])) ++i;
      pieces.push_back({false, text.substr(start, i - start)});
    } else {
      return std::nullopt;
    }
    // No form has more than three pieces, so the scan stops as soon as a fourth appears.
    if (pieces.size() > 3) return std::nullopt;
  }
  // More than five digits gives -1, which then fails whichever check (year, month or day) the
  // piece reaches.
  auto number = [](const Piece& p) -> std::int64_t {
    if (p.text.size() > 5) return -1;
    std::int64_t n = 0;
    for (char c : p.text) n = n * 10 + (c - '0');
    return n;
  };
  auto year = [&](const Piece& p) -> std::int64_t {
    const std::int64_t y = number(p);
    // One or two digits: "29" is 2029, "30" is 1930, "5" is 2005; three or five digits give -1.
    if (p.text.size() <= 2) return y < 30 ? 2000 + y : 1900 + y;
    return p.text.size() == 4 ? y : -1;
  };
  // Without a written year the date falls in thisYear; with only a month and a year the day is 1.
  std::int64_t y = thisYear, m = 0, d = 1;
  const std::size_t n = pieces.size();
  auto kind = [&](std::size_t k) { return k < n && pieces[k].number; };
  // A four-digit first number means year first: "2024-03-05" gives 2024, 3, 5.
  if (n == 3 && kind(0) && kind(1) && kind(2) && pieces[0].text.size() == 4) {
    y = number(pieces[0]), m = number(pieces[1]), d = number(pieces[2]);
  } else if (n >= 2 && kind(0) && kind(1) && (n == 2 || kind(2))) {
    m = number(pieces[0]), d = number(pieces[1]);
    if (n == 3) {
      y = year(pieces[2]);
    } else if (d > 31) {  // M/YYYY
      y = year(pieces[1]);
      d = 1;
    }
  } else if (n >= 2 && kind(0) && !kind(1) && (n == 2 || kind(2))) {
    d = number(pieces[0]), m = monthNamed(pieces[1].text);
    if (n == 3) y = year(pieces[2]);
  } else if (n >= 2 && !kind(0) && kind(1) && (n == 2 || kind(2))) {
    m = monthNamed(pieces[0].text), d = number(pieces[1]);
    if (n == 3) {
      y = year(pieces[2]);
    } else if (d > 31) {  // Month YYYY
      y = year(pieces[1]);
      d = 1;
    }
  } else {
    return std::nullopt;
  }
  if (y < 0 || m < 1 || m > 12 || d < 1) return std::nullopt;
  // February 29, 1900 is let through in the 1900 system although daysInMonth gives February 1900
  // 28 days; serialOfDate decides its serial.
  const bool quirk = system == DateSystem::From1900 && y == 1900 && m == 2 && d == 29;
  // A day past the month's end is rejected rather than carried on: "4/31/2024" names nothing.
  if (d > daysInMonth(y, static_cast<int>(m)) && !quirk) return std::nullopt;
  return serialOfDate(y, m, d, system);
}

// A time of day in text as typed entry reads it (10:30, 6:35 PM), as a fraction of a day.
std::optional<double> timeOfText(std::string_view text) {
  // Reading the text as a typed cell would be read keeps TIMEVALUE in step with typing the same
  // text into a cell.
  const Value v = typedValue(text);
  if (v.kind() != Kind::Number || v.number() < 0) return std::nullopt;
  // Only the part past whole days is kept, so a reading of a day or more loses its days.
  return v.number() - std::floor(v.number());
}

// day is empty when the text held only a time; time is 0 when it held only a date.
struct DateTime {
  std::optional<std::int64_t> day;
  double time = 0;
};

// A date, a time, or a date followed by a time.
std::optional<DateTime> dateTimeOfText(std::string_view text, DateSystem system,
                                       std::int64_t thisYear) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // A date alone is tried first, with time 0.
  if (const auto day = dateOfText(text, system, thisYear)) return DateTime{day, 0};
  // Text that is no date and has no colon can be neither a time nor a date with a time.
  if (text.find(':') == std::string_view::npos) return std::nullopt;
  if (const auto time = timeOfText(text)) return DateTime{std::nullopt, *time};
  // Each space is tried in turn, left to right, as the split between a date and a time; the first
  // split where both sides read wins.
  for (std::size_t space = text.find(' '); space != std::string_view::npos;
       space = text.find(' ', space + 1)) {
    const auto day = dateOfText(text.substr(0, space), system, thisYear);
    // The time side is read only once the date side has read.
    const auto time = day ? timeOfText(text.substr(space + 1)) : std::nullopt;
    if (day && time) return DateTime{day, *time};
  }
  return std::nullopt;
}

// now() counts days from 1899-12-30; its whole day, made a serial, gives the year that a date text
// without one falls in.
std::int64_t thisYear(FunctionContext& context) {
  const double days = std::floor(context.now());
  return dateOfSerial(static_cast<std::int64_t>(serialOfDaysSince1899(days))).year;
}

// ---- arguments

// A date argument as a number: numbers as arithmetic reads them, then text that names a date.
Value dateNumber(const Value& v, FunctionContext& context) {
  // Numbers and text that arithmetic reads as a number come back here first, so "45000" is a
  // serial and not a date text.
  const Value n = choices::toNumber(v);
  // Only text goes on to be read as a date; anything else, an error included, returns as toNumber
  // gave it.
  if (n.kind() == Kind::Number || v.kind() != Kind::Text) return n;
  const auto read = dateTimeOfText(v.text(), context.dateSystem(), thisYear(context));
  if (!read) return error(ErrorValue::Value);
  // Text holding only a time gives day 0 plus its fraction.
  return Value::ofNumber(static_cast<double>(read->day.value_or(0)) + read->time);
}

// A date argument as its whole day, which must lie between day 0 and 9999-12-31; else the error.
struct Day {
  std::int64_t serial = 0;
  std::optional<Value> failure;
};

Day dayArgument(const Arguments& a, std::size_t i, FunctionContext& context) {
  // An omitted argument is day 0 with no failure.
  if (i >= a.count()) return {};
  const Value n = dateNumber(a.value(i), context);
  if (n.kind() != Kind::Number) return {0, n};
  const double day = std::floor(n.number());
  // The floor drops the time of day (45000.75 is day 45000); the negated test also rejects NaN.
  if (!(day >= 0 && day <= static_cast<double>(lastSerialDay(context.dateSystem()))))
    return {0, error(ErrorValue::Num)};
  return {static_cast<std::int64_t>(day), std::nullopt};
}

// A number argument of a date function (months, a count, a type); `fallback` when omitted.
Value numberArgument(const Arguments& a, std::size_t i, double fallback) {
  // A present argument goes through toNumber, so text or an error comes back as a non-number,
  // which callers return as it is.
  if (i >= a.count()) return Value::ofNumber(fallback);
  return choices::toNumber(a.value(i));
}

Value serialResult(std::optional<std::int64_t> serial) {
  if (!serial) return error(ErrorValue::Num);
  return Value::ofNumber(static_cast<double>(*serial));
}

// 0 = Sunday.
int weekdayOf(std::int64_t serial, DateSystem system) {
  return dateOfSerial(serial, system).weekday;
}

// ---- the functions

Value date(const Arguments& a, FunctionContext& context) {
  std::int64_t year = whole(a.number(0));
  // Truncated years below 0 or above 9999 are #NUM!.
  if (year < 0 || year > 9999) return error(ErrorValue::Num);
  // Years below 1900 count from 1900: DATE(24,1,1) falls in 1924.
  if (year < 1900) year += 1900;
  // Month and day go on as truncated; a date serialOfDate gives nothing for becomes #NUM!.
  return serialResult(
      serialOfDate(year, whole(a.number(1)), whole(a.number(2)), context.dateSystem()));
}

Value time(const Arguments& a, FunctionContext&) {
  const std::int64_t h = whole(a.number(0)), m = whole(a.number(1)), s = whole(a.number(2));
  // Any part above 32767 is #NUM!, though negative parts may offset others: TIME(1,-30,0) is 1800
  // seconds, 0.0208 of a day.
  if (h > 32767 || m > 32767 || s > 32767) return error(ErrorValue::Num);
  const std::int64_t seconds = h * 3600 + m * 60 + s;
  // A negative total is #NUM!.
  if (seconds < 0) return error(ErrorValue::Num);
  // Totals past a day wrap: TIME(25,0,0) gives 3600/86400, 1/24.
  return Value::ofNumber(static_cast<double>(seconds % 86400) / 86400.0);
}

enum class Part { Year, Month, Day, Hour, Minute, Second };

// The time of day is read to the nearest second, as the sheet shows it.
template <Part part>
Value datePart(const Arguments& a, FunctionContext& context) {
  // Text arguments are read as dates or times, as DATEVALUE reads them.
  const Value n = dateNumber(a.value(0), context);
  if (n.kind() != Kind::Number) return n;
  const double v = n.number();
  const DateSystem system = context.dateSystem();
  // The last day is allowed with its time of day; the negated test also rejects NaN.
  if (!(v >= 0 && v < static_cast<double>(lastSerialDay(system) + 1))) return error(ErrorValue::Num);
  if constexpr (part == Part::Year || part == Part::Month || part == Part::Day) {
    // v is never negative here, so the cast takes the whole day.
    const SerialDate d = dateOfSerial(static_cast<std::int64_t>(v), system);
    if constexpr (part == Part::Year) return Value::ofNumber(static_cast<double>(d.year));
    if constexpr (part == Part::Month) return Value::ofNumber(d.month);
    return Value::ofNumber(d.day);
  } else {
    // Rounding to the nearest second then taking it modulo a day: a fraction of 0.999995 gives
    // 86400.07, floored to 86400 and wrapped to 0, so HOUR is 0 rather than 24.
    const auto second =
        static_cast<std::int64_t>(std::floor((v - std::floor(v)) * 86400.0 + 0.5)) % 86400;
    // 6:35:20 PM is 66920 seconds: hour 66920/3600 = 18, minute 66920/60 % 60 = 35, second 66920 %
    // 60 = 20.
    if constexpr (part == Part::Hour) return Value::ofNumber(static_cast<double>(second / 3600));
    if constexpr (part == Part::Minute)
      return Value::ofNumber(static_cast<double>(second / 60 % 60));
    return Value::ofNumber(static_cast<double>(second % 60));
  }
}

Value weekday(const Arguments& a, FunctionContext& context) {
  const Day day = dayArgument(a, 0, context);
  if (day.failure) return *day.failure;
  // The return type defaults to 1.
  const Value t = numberArgument(a, 1, 1);
  if (t.kind() != Kind::Number) return t;
  const std::int64_t type = whole(t.number());
  const int w = weekdayOf(day.serial, context.dateSystem());  // 0 = Sunday
  int first = 0;  // the weekday numbered 1 (or 0 for type 3)
  // Type 1 numbers Sunday 1 to Saturday 7, type 2 Monday 1 to Sunday 7, type 3 Monday 0 to Sunday
  // 6; 11 to 17 start at Monday through Sunday, 17 wrapping to 0.
  if (type == 1) {
    first = 0;
  } else if (type == 2 || type == 3) {
    first = 1;
  } else if (type >= 11 && type <= 17) {
    first = static_cast<int>(type - 10) % 7;
  } else {
    return error(ErrorValue::Num);
  }
  // A Wednesday (w 3) with type 2 gives (3 - 1 + 7) % 7 + 1 = 3; with type 3, 2.
  return Value::ofNumber((w - first + 7) % 7 + (type == 3 ? 0 : 1));
}

Value isoWeekOf(std::int64_t serial, DateSystem system) {
  const SerialDate d = dateOfSerial(serial, system);
  // On the real calendar: the week holding its Thursday is the year's.
  const std::int64_t days = daysFromCivil(d.year, static_cast<unsigned>(d.month), 1) + d.day - 1;
  // (days + 3) % 7 is the days since Monday, as day 0 was a Thursday; the added 7 and second
  // modulo keep it non-negative before 1970. Day 0 gives 3, so its Monday is day -3.
  const std::int64_t monday = days - ((days + 3) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
  const std::int64_t thursday = monday + 3;
  // The Thursday's year: found from its day count.
  std::int64_t year = d.year + 1;
  while (daysFromCivil(year, 1, 1) > thursday) --year;
  // A Thursday on January 1 through 7 is week 1, January 8 week 2.
  return Value::ofNumber(static_cast<double>((thursday - daysFromCivil(year, 1, 1)) / 7 + 1));
}

Value weeknum(const Arguments& a, FunctionContext& context) {
  const Day day = dayArgument(a, 0, context);
  if (day.failure) return *day.failure;
  const Value t = numberArgument(a, 1, 1);
  if (t.kind() != Kind::Number) return t;
  const std::int64_t type = whole(t.number());
  const DateSystem system = context.dateSystem();
  // Type 21 is the ISO week.
  if (type == 21) return isoWeekOf(day.serial, system);
  int first = 0;  // the weekday a week begins on, 0 = Sunday
  // Types 1 and 17 start weeks on Sunday, 2 and 11 on Monday, 12 to 16 on Tuesday through
  // Saturday.
  if (type == 1 || type == 17) {
    first = 0;
  } else if (type == 2 || type == 11) {
    first = 1;
  } else if (type >= 12 && type <= 16) {
    first = static_cast<int>(type - 10);
  } else {
    return error(ErrorValue::Num);
  }
  const SerialDate d = dateOfSerial(day.serial, system);
  // January 1 of its year; for day 0 of the 1900 system, the day itself.
  const std::int64_t january = serialOfDate(d.year, 1, 1, system).value_or(day.serial);
  // The days the year's first week reaches back before January 1.
  const int offset = (weekdayOf(january, system) - first + 7) % 7;
  // January 1 a Wednesday and weeks from Sunday: offset 3; Saturday January 4 is (3 + 3) / 7 + 1 =
  // 1, Sunday January 5 is (4 + 3) / 7 + 1 = 2.
  return Value::ofNumber(static_cast<double>((day.serial - january + offset) / 7 + 1));
}

Value isoweeknum(const Arguments& a, FunctionContext& context) {
  const Day day = dayArgument(a, 0, context);
  if (day.failure) return *day.failure;
  return isoWeekOf(day.serial, context.dateSystem());
}

Value today(const Arguments&, FunctionContext& context) {
  // The whole day of the moment, made a serial of the book's system.
  return Value::ofNumber(std::floor(serialOfDaysSince1899(std::floor(context.now()),
                                                          context.dateSystem())));
}

Value now(const Arguments&, FunctionContext& context) {
  const double moment = context.now();
  const double day = std::floor(moment);
  // Only the whole day is converted; the time of day is added back as it is.
  return Value::ofNumber(serialOfDaysSince1899(day, context.dateSystem()) + (moment - day));
}

// EDATE and EOMONTH: the same day so many months on (at most the month's last), or its month's
// last day.
template <bool endOfMonth>
Value monthsOn(const Arguments& a, FunctionContext& context) {
  const Day day = dayArgument(a, 0, context);
  if (day.failure) return *day.failure;
  const Value months = choices::toNumber(a.value(1));
  if (months.kind() != Kind::Number) return months;
  const DateSystem system = context.dateSystem();
  const SerialDate d = dateOfSerial(day.serial, system);
  // The month may leave 1 to 12 (14, or -3), left for serialOfDate to carry into other years.
  const std::int64_t month = d.month + whole(months.number());
  if constexpr (endOfMonth) {
    // Day 0 of the 1900 system ends no month.
    const auto end = serialOfDate(d.year, month + 1, 0, system);
    return serialResult(end && *end > 0 ? end : std::nullopt);
  }
  // The month's length: DATE's calendar, day 0 of the month after.
  const auto first = serialOfDate(d.year, month, 1, system);
  const auto last = serialOfDate(d.year, month + 1, 0, system);
  if (!first || !last) return error(ErrorValue::Num);
  // The start's day kept where the month has it, else the last day: 2024-01-31 plus 1 month gives
  // Feb 1 + 30, past Feb 29, so Feb 29. The max keeps a day of 0 from landing before the month's
  // first.
  return serialResult(std::min(*first + std::max(d.day, 1) - 1, *last));
}

Value datedif(const Arguments& a, FunctionContext& context) {
  const Day start = dayArgument(a, 0, context);
  if (start.failure) return *start.failure;
  const Day end = dayArgument(a, 1, context);
  if (end.failure) return *end.failure;
  // An end before the start is #NUM!.
  if (start.serial > end.serial) return error(ErrorValue::Num);
  const DateSystem system = context.dateSystem();
  const SerialDate s = dateOfSerial(start.serial, system);
  const SerialDate e = dateOfSerial(end.serial, system);
  std::string unit = a.text(2);
  // The unit is matched in any case: "ym" works as "YM".
  for (char& c : unit) c = upperAscii(c);
  // A month completes only once the end's day reaches the start's: 2024-01-31 to 2024-02-29 is 1 -
  // 1 = 0 months.
  const std::int64_t months = (e.year - s.year) * 12 + (e.month - s.month) - (e.day < s.day ? 1 : 0);
  const auto number = [](std::int64_t n) { return Value::ofNumber(static_cast<double>(n)); };
  if (unit == "D") return number(end.serial - start.serial);
  if (unit == "M") return number(months);
  if (unit == "Y") return number(months / 12);
  if (unit == "YM") return number(months % 12);
  // Days past the last whole month: 2024-01-20 to 2024-03-05 counts from 2024-02-20, 14 days.
  if (unit == "MD") {
    if (e.day >= s.day) return number(e.day - s.day);
    // The start's day in the month before the end's, carried on as DATE carries it.
    const auto from = serialOfDate(e.year, e.month - 1, s.day, system);
    return from ? number(end.serial - *from) : error(ErrorValue::Num);
  }
  if (unit == "YD") {
    // The start's month and day in the end's year, or the year before when that is after the end:
    // 2023-06-10 to 2024-03-01 counts from 2023-06-10, 265 days.
    auto from = serialOfDate(e.year, s.month, s.day, system);
    if (from && *from > end.serial) from = serialOfDate(e.year - 1, s.month, s.day, system);
    return from ? number(end.serial - *from) : error(ErrorValue::Num);
  }
  // Any other unit is #NUM!.
  return error(ErrorValue::Num);
}

// The numbers' difference, times of day included (text is read as DATEVALUE reads it).
Value days(const Arguments& a, FunctionContext& context) {
  double moment[2] = {0, 0};
  for (std::size_t i = 0; i < 2; ++i) {
    // Each argument must pass as a day (readable, within the system) even though a number keeps
    // its fraction.
    const Day day = dayArgument(a, i, context);
    if (day.failure) return *day.failure;
    const Value n = dateNumber(a.value(i), context);
    // A text argument counts only its whole day; a number keeps its time: DAYS(45001.5, 45000) is
    // 1.5.
    moment[i] = a.value(i).kind() == Kind::Text ? static_cast<double>(day.serial) : n.number();
  }
  return Value::ofNumber(moment[0] - moment[1]);
}

Value datevalue(const Arguments& a, FunctionContext& context) {
  const auto read = dateTimeOfText(a.text(0), context.dateSystem(), thisYear(context));
  // Text holding only a time is #VALUE!; a date with a time gives the date alone.
  if (!read || !read->day) return error(ErrorValue::Value);
  return Value::ofNumber(static_cast<double>(*read->day));
}

Value timevalue(const Arguments& a, FunctionContext& context) {
  const auto read = dateTimeOfText(a.text(0), context.dateSystem(), thisYear(context));
  if (!read) return error(ErrorValue::Value);
  // A date alone gives 0.
  return Value::ofNumber(read->time);
}

// ---- working days

// Which weekdays are the weekend, a bit each (bit 0 Sunday).
using Weekend = unsigned;
// Bits 0 and 6: Sunday and Saturday.
constexpr Weekend saturdaySunday = 0x41;

// NETWORKDAYS.INTL's and WORKDAY.INTL's weekend: 1 to 7 a pair of days (1 Saturday and
// Sunday, 2 Sunday and Monday, ...), 11 to 17 one day (11 Sunday, 12 Monday, ...), or seven
// characters 0 and 1 from Monday on.
std::optional<Value> weekendArgument(const Arguments& a, std::size_t i, Weekend& weekend) {
  // Set before any return, so an omitted or empty argument leaves the Saturday-Sunday weekend.
  weekend = saturdaySunday;
  if (i >= a.count() || a.value(i).kind() == Kind::Empty) return std::nullopt;
  const Value& v = a.value(i);
  if (v.kind() == Kind::Text) {
    const std::string& t = v.text();
    if (t.size() != 7 || t.find_first_not_of("01") != std::string::npos)
      return error(ErrorValue::Value);
    weekend = 0;
    for (int k = 0; k < 7; ++k) {
      // Character k is Monday plus k days, so the seventh, Sunday, goes to bit 0: "0000011" gives
      // bits 5 and 0... with k = 5 Saturday at bit 6 and k = 6 Sunday at bit 0, 0x41.
      if (t[static_cast<std::size_t>(k)] == '1') weekend |= 1u << ((k + 1) % 7);
    }
    return std::nullopt;
  }
  const Value n = choices::toNumber(v);
  if (n.kind() != Kind::Number) return n;
  const std::int64_t code = whole(n.number());
  if (code >= 1 && code <= 7) {
    // Code 1 gives 6 (Saturday) and 0 (Sunday), code 2 Sunday and Monday, code 7 gives 5 and 6,
    // Friday and Saturday.
    const auto first = static_cast<unsigned>((code + 5) % 7);  // 1: Saturday
    weekend = (1u << first) | (1u << ((first + 1) % 7));
  } else if (code >= 11 && code <= 17) {
    // 11 is bit 0, Sunday; 17 is bit 6, Saturday.
    weekend = 1u << ((code - 11) % 7);
  } else {
    return error(ErrorValue::Num);
  }
  return std::nullopt;
}

// The working days between two serial days, holidays left out.
class Calendar {
 public:
  Calendar(Weekend weekend, DateSystem system) : weekend_(weekend), system_(system) {
    // The working days in any seven: 5 for Saturday-Sunday.
    for (int w = 0; w < 7; ++w) perWeek_ += working(w) ? 1 : 0;
  }

  // Holidays from a range, an array or a value: each a day; the first error is the answer.
  std::optional<Value> addHolidays(const Arguments& a, std::size_t i, FunctionContext& context) {
    if (i >= a.count()) return std::nullopt;
    std::optional<Value> failure;
    ranges::forEachElement({a.value(i)}, context, [&](const Value& v, bool) {
      // Empty cells are no holidays and do not stop the walk.
      if (v.kind() == Kind::Empty) return true;
      const Value n = dateNumber(v, context);
      if (n.kind() != Kind::Number) {
        failure = n;
        // Returning false ends the walk at the first bad value.
        return false;
      }
      const double day = std::floor(n.number());
      if (!(day >= 0 && day <= static_cast<double>(lastSerialDay(system_)))) {
        failure = error(ErrorValue::Num);
        return false;
      }
      const auto serial = static_cast<std::int64_t>(day);
      // Holidays on weekend days are not kept, so count never takes off a day it did not add.
      if (working(weekdayOf(serial, system_))) holidays_.push_back(serial);
      return true;
    });
    // Sorted and deduplicated, even after a failure: binary_search and count's bounds need the
    // order, and a holiday listed twice then counts once.
    std::sort(holidays_.begin(), holidays_.end());
    holidays_.erase(std::unique(holidays_.begin(), holidays_.end()), holidays_.end());
    return failure;
  }

  std::int64_t perWeek() const { return perWeek_; }
  // A set bit marks a weekend day.
  bool working(int weekday) const { return (weekend_ & (1u << weekday)) == 0; }
  bool workingDay(std::int64_t serial) const {
    return working(weekdayOf(serial, system_)) &&
           !std::binary_search(holidays_.begin(), holidays_.end(), serial);
  }

  // Working days from `first` to `last`, both included (none when last < first).
  std::int64_t count(std::int64_t first, std::int64_t last) const {
    if (last < first) return 0;
    const std::int64_t span = last - first + 1;
    // Each whole week adds perWeek_ whatever day it starts on; only the last span % 7 days are
    // checked one by one. Ten days from a Monday: 5, then three more days walked.
    std::int64_t n = span / 7 * perWeek_;
    for (std::int64_t d = first + span / 7 * 7; d <= last; ++d)
      n += working(weekdayOf(d, system_)) ? 1 : 0;
    // Every stored holiday is a working weekday, so each within first to last takes off exactly
    // one counted day.
    n -= std::upper_bound(holidays_.begin(), holidays_.end(), last) -
         std::lower_bound(holidays_.begin(), holidays_.end(), first);
    return n;
  }

 private:
  Weekend weekend_;
  DateSystem system_;
  std::int64_t perWeek_ = 0;
  std::vector<std::int64_t> holidays_;
};

template <bool intl>
Value networkdays(const Arguments& a, FunctionContext& context) {
  const Day start = dayArgument(a, 0, context);
  if (start.failure) return *start.failure;
  const Day end = dayArgument(a, 1, context);
  if (end.failure) return *end.failure;
  Weekend weekend = saturdaySunday;
  if (intl) {
    if (auto failure = weekendArgument(a, 2, weekend)) return *failure;
  }
  Calendar calendar(weekend, context.dateSystem());
  // Holidays are the fourth argument of the .INTL form, the third otherwise.
  if (auto failure = calendar.addHolidays(a, intl ? 3 : 2, context)) return *failure;
  // Reversed days give the same count negated.
  const std::int64_t n = start.serial <= end.serial ? calendar.count(start.serial, end.serial)
                                                    : -calendar.count(end.serial, start.serial);
  return Value::ofNumber(static_cast<double>(n));
}

template <bool intl>
Value workday(const Arguments& a, FunctionContext& context) {
  const Day start = dayArgument(a, 0, context);
  if (start.failure) return *start.failure;
  const Value counted = choices::toNumber(a.value(1));
  if (counted.kind() != Kind::Number) return counted;
  Weekend weekend = saturdaySunday;
  if (intl) {
    if (auto failure = weekendArgument(a, 2, weekend)) return *failure;
    // With all seven days weekend no working day exists to land on.
    if (weekend == 0x7F) return error(ErrorValue::Value);
  }
  const DateSystem system = context.dateSystem();
  Calendar calendar(weekend, system);
  if (auto failure = calendar.addHolidays(a, intl ? 3 : 2, context)) return *failure;
  const std::int64_t n = whole(counted.number());
  // Zero days gives the start itself, working day or not.
  if (n == 0) return Value::ofNumber(static_cast<double>(start.serial));
  // The day on which the count of working days from the start reaches n, found by halving the
  // span between the start and the end of the calendar: no walk day by day.
  const std::int64_t last = lastSerialDay(system);
  if (n > 0) {
    // Fewer than n working days before the calendar's end is #NUM!.
    if (calendar.count(start.serial + 1, last) < n) return error(ErrorValue::Num);
    std::int64_t low = start.serial + 1, high = last;
    // count(start + 1, mid) never falls as mid grows, so the smallest mid reaching n is itself a
    // working day.
    while (low < high) {
      const std::int64_t mid = low + (high - low) / 2;
      if (calendar.count(start.serial + 1, mid) >= n) high = mid; else low = mid + 1;
    }
    return Value::ofNumber(static_cast<double>(low));
  }
  // Going back: -n working days must lie between day 0 and the day before the start.
  if (calendar.count(0, start.serial - 1) < -n) return error(ErrorValue::Num);
  std::int64_t low = 0, high = start.serial - 1;
  while (low < high) {
    // Rounding the midpoint up lets low = mid move on when high is low + 1; the largest mid still
    // holding -n working days is the answer, so from a Monday with n = -1 the Friday before.
    const std::int64_t mid = low + (high - low + 1) / 2;
    if (calendar.count(mid, start.serial - 1) >= -n) low = mid; else high = mid - 1;
  }
  return Value::ofNumber(static_cast<double>(low));
}

// YEARFRAC's day counts: 0 US 30/360, 1 actual/actual, 2 actual/360, 3 actual/365, 4 European
// 30/360.
Value yearfrac(const Arguments& a, FunctionContext& context) {
  Day start = dayArgument(a, 0, context);
  if (start.failure) return *start.failure;
  Day end = dayArgument(a, 1, context);
  if (end.failure) return *end.failure;
  const Value b = numberArgument(a, 2, 0);
  if (b.kind() != Kind::Number) return b;
  const std::int64_t basis = whole(b.number());
  if (basis < 0 || basis > 4) return error(ErrorValue::Num);
  // The order of the two dates does not change the result.
  if (start.serial > end.serial) std::swap(start, end);
  const DateSystem system = context.dateSystem();
  const SerialDate s = dateOfSerial(start.serial, system);
  const SerialDate e = dateOfSerial(end.serial, system);
  const auto actual = static_cast<double>(end.serial - start.serial);
  auto days360 = [&](int d1, int d2) {
    // Years of 360 days and months of 30, plus the days' difference.
    return static_cast<double>((e.year - s.year) * 360 + (e.month - s.month) * 30 + (d2 - d1));
  };
  switch (basis) {
    case 0: {
      // A start on the 31st counts as 30; an end on the 31st only when the start is the 30th or
      // 31st; a start on February's last day counts as 30, and the end too when it is also
      // February's last. 2024-01-31 to 2024-03-31: 60/360.
      int d1 = s.day, d2 = e.day;
      const bool lastOfFebruary1 = s.month == 2 && s.day == daysInMonth(s.year, 2);
      const bool lastOfFebruary2 = e.month == 2 && e.day == daysInMonth(e.year, 2);
      if (d1 == 31 && d2 == 31) {
        d1 = d2 = 30;
      } else if (d1 == 31) {
        d1 = 30;
      } else if (d1 == 30 && d2 == 31) {
        d2 = 30;
      } else if (lastOfFebruary1 && lastOfFebruary2) {
        d1 = d2 = 30;
      } else if (lastOfFebruary1) {
        d1 = 30;
      }
      return Value::ofNumber(days360(d1, d2) / 360);
    }
    case 1: {
      double year = 0;
      // End exactly one year after the start or less, across two calendar years.
      const bool withinAYear =
          e.year == s.year + 1 && (s.month > e.month || (s.month == e.month && s.day >= e.day));
      if (e.year == s.year) {
        year = isLeapYear(s.year) ? 366 : 365;
      } else if (withinAYear) {
        // Such a span counts a 366-day year when a February 29 lies in it: 2023-07-01 to
        // 2024-07-01 is 366/366 = 1.
        const bool throughFebruary29 = (isLeapYear(s.year) && s.month <= 2) ||
                                       (isLeapYear(e.year) && (e.month > 2 || (e.month == 2 && e.day == 29)));
        year = throughFebruary29 ? 366 : 365;
      } else {
        double total = 0;
        for (std::int64_t y = s.year; y <= e.year; ++y) total += isLeapYear(y) ? 366 : 365;
        // Longer spans divide by the mean length of every year touched: 2023 to 2025 is 1096/3.
        year = total / static_cast<double>(e.year - s.year + 1);
      }
      return Value::ofNumber(actual / year);
    }
    case 2:
      return Value::ofNumber(actual / 360);
    case 3:
      return Value::ofNumber(actual / 365);
    default:
      // Basis 4 caps each day at 30 and does not adjust February.
      return Value::ofNumber(days360(std::min(s.day, 30), std::min(e.day, 30)) / 360);
  }
}

// Each kinds string is as long as maxArgs, so kindOf never reaches its repeat; TODAY and NOW are
// Volatile so every calculation runs them again, and the holidays' r argument reaches addHolidays
// unconverted.
constexpr SheetFunction rows[] = {
    {"DATE", 3, 3, "nnn", 0, 0, &date},
    {"TIME", 3, 3, "nnn", 0, 0, &time},
    {"YEAR", 1, 1, "v", 0, 0, &datePart<Part::Year>},
    {"MONTH", 1, 1, "v", 0, 0, &datePart<Part::Month>},
    {"DAY", 1, 1, "v", 0, 0, &datePart<Part::Day>},
    {"HOUR", 1, 1, "v", 0, 0, &datePart<Part::Hour>},
    {"MINUTE", 1, 1, "v", 0, 0, &datePart<Part::Minute>},
    {"SECOND", 1, 1, "v", 0, 0, &datePart<Part::Second>},
    {"WEEKDAY", 1, 2, "vv", 0, 0, &weekday},
    {"WEEKNUM", 1, 2, "vv", 0, 0, &weeknum},
    {"ISOWEEKNUM", 1, 1, "v", 0, 0, &isoweeknum},
    {"TODAY", 0, 0, "", 0, Volatile, &today},
    {"NOW", 0, 0, "", 0, Volatile, &now},
    {"EDATE", 2, 2, "vv", 0, 0, &monthsOn<false>},
    {"EOMONTH", 2, 2, "vv", 0, 0, &monthsOn<true>},
    {"DATEDIF", 3, 3, "vvt", 0, 0, &datedif},
    {"DAYS", 2, 2, "vv", 0, 0, &days},
    {"DATEVALUE", 1, 1, "t", 0, 0, &datevalue},
    {"TIMEVALUE", 1, 1, "t", 0, 0, &timevalue},
    {"NETWORKDAYS", 2, 3, "vvr", 0, 0, &networkdays<false>},
    {"NETWORKDAYS.INTL", 2, 4, "vvvr", 0, 0, &networkdays<true>},
    {"WORKDAY", 2, 3, "vvr", 0, 0, &workday<false>},
    {"WORKDAY.INTL", 2, 4, "vvvr", 0, 0, &workday<true>},
    {"YEARFRAC", 2, 3, "vvv", 0, 0, &yearfrac},
};

}  // namespace

std::span<const SheetFunction> datetime() {
  // rows has static storage, so the span stays valid.
  return rows;
}

}  // namespace host::categories
