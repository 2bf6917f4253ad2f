/*
 * Formats numbers as text under spreadsheet format codes, and rounds numbers by their 15 kept
 * significant digits. keptDigits reads those digits from a double; roundedPrefix rounds the digit
 * string, and roundedDigits, fixedParts, roundedInteger and padded build on it. formatValue
 * tokenizes a code, resolves each m or mm as minute or month, then hands the tokens to
 * generalCellText, formatDateTime or formatNumber. A code that tokenize cannot read, General
 * beside other tokens, or date codes mixed with digit placeholders give no text. roundDecimal and
 * keptValue run doubles through the same decimal digits.
 */
#include "host/functions/text_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "text/ascii.h"
#include "host/core/serial_date.h"
#include "host/core/typed_entry.h"

namespace host {

namespace {

// The 15 significant digits the spreadsheet keeps of a number, and the power of ten of the first.
std::pair<std::string, int> keptDigits(double magnitude) {
  std::array<char, 40> buffer{};
  // Precision 14 in scientific form writes one digit, the point, 14 digits, then 'e' at index 16
  // and the exponent sign at 17. The fixed offsets below rely on that, so `magnitude` must not be
  // negative: a minus sign would shift every index. For example, 1234.5 gives
  // "1.23450000000000e+03", which becomes the digits "123450000000000" and exponent 3.
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                 std::chars_format::scientific, 14);
  // d.dddddddddddddde±x
  std::string digits(1, buffer[0]);
  digits.append(buffer.data() + 2, buffer.data() + 16);
  int exponent = 0;
  const char* e = buffer.data() + 17;
  if (*e == '+') ++e;
  // from_chars accepts a leading minus for integers, so only a '+' is skipped.
  std::from_chars(e, end, exponent);
  return {digits, exponent};
}

// The first `keep` of the kept digits, rounded as `mode` says; a carry out of the first digit
// adds a leading 1.
std::string roundedPrefix(const std::string& digits, long long keep,
                          Rounding mode = Rounding::HalfAway) {
  // `keep` may be zero or negative (rounding above the first digit) or beyond the 15 digits (zeros
  // appended); `cut` clamps it for indexing.
  const auto cut = static_cast<std::size_t>(std::max(0LL, keep));
  const bool rest = digits.find_first_not_of('0', cut) != std::string::npos;
  bool up = false;
  switch (mode) {
    case Rounding::HalfAway:
      // A negative `keep` never rounds up half-away: the first kept digit lies below the rounding
      // place's half.
      up = keep >= 0 && cut < digits.size() && digits[cut] >= '5';
      break;
    case Rounding::Away:
      up = rest;
      break;
    case Rounding::TowardZero:
      break;
  }
  // At keep 0, "500…" rounds half-away to "1", one unit of the rounding place. At keep below 0,
  // only Away rounds up, and only if some digit is nonzero.
  if (keep <= 0) return up && (keep == 0 || mode == Rounding::Away) ? "1" : "0";
  if (keep >= static_cast<long long>(digits.size()))
    return digits + std::string(static_cast<std::size_t>(keep) - digits.size(), '0');
  std::string s = digits.substr(0, cut);
  if (!up) return s;
  // The carry runs right to left; "199" becomes "200", and "999" becomes "000" and then gains the
  // leading "1".
  for (std::size_t i = s.size(); i > 0; --i) {
    if (s[i - 1] != '9') {
      ++s[i - 1];
      return s;
    }
    s[i - 1] = '0';
  }
  return '1' + s;
}

// Digits of |value| * 10^decimals rounded to an integer, read from the kept digits (so 2.675
// rounds to 2.68 as the spreadsheet shows it).
std::string roundedDigits(double magnitude, int decimals, Rounding mode = Rounding::HalfAway) {
  const auto [digits, exponent] = keptDigits(magnitude);
  // For 2.675 at 2 decimals, the kept digits are "267500000000000" with exponent 0. keep = 0+1+2 =
  // 3, and the fourth digit '5' rounds "267" up to "268", even though the double lies just below
  // 2.675.
  return roundedPrefix(digits, static_cast<long long>(exponent) + 1 + decimals, mode);
}

// Integer and fraction digits of |value| at `decimals` places; the integer part has no leading
// zeros (empty for zero).
std::pair<std::string, std::string> fixedParts(double magnitude, int decimals) {
  std::string s = roundedDigits(magnitude, decimals);
  // Too few digits means a value below 1; zeros are padded on the left so at least one integer
  // digit exists. For 0.05 at 2 places, "5" becomes "005": integer "0", fraction "05", and then
  // integer "" once its zeros are stripped.
  if (s.size() <= static_cast<std::size_t>(decimals))
    s.insert(0, static_cast<std::size_t>(decimals) + 1 - s.size(), '0');
  std::string integer = s.substr(0, s.size() - static_cast<std::size_t>(decimals));
  std::string fraction = s.substr(integer.size());
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
  return {integer, fraction};
}

std::int64_t roundedInteger(double magnitude) {
  std::int64_t n = 0;
  const std::string s = roundedDigits(magnitude, 0);
  // On a value too large for int64, from_chars leaves n at 0. formatDateTime's range check keeps
  // its products well inside the range.
  std::from_chars(s.data(), s.data() + s.size(), n);
  return n;
}

std::string padded(std::int64_t n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

// ---- format codes

struct Token {
  // The kinds a format code breaks into; MinuteOrMonth lasts only until resolveMinutes picks
  // Minute or Month.
  enum class Kind {
    Literal,
    Hour,
    Minute,
    MinuteOrMonth,
    Second,
    Fraction,
    AmPm,
    Day,
    Month,
    Year,
    Digit,  // 0 or #
    Comma,
    Point,
    Percent,
    General
  };
  Kind kind;
  std::string text;      // Literal; AmPm: "AM/PM", "am/pm", "A/P" or "a/p" as written
  int count = 0;         // letters of a date or time code; digits of a fraction
  bool elapsed = false;  // [h], [m], [s]
  char digit = 0;        // '0' or '#'
};

bool isTimeOrDate(Token::Kind k) {
  switch (k) {
    case Token::Kind::Hour:
    case Token::Kind::Minute:
    case Token::Kind::MinuteOrMonth:
    case Token::Kind::Second:
    case Token::Kind::Fraction:
    case Token::Kind::AmPm:
    case Token::Kind::Day:
    case Token::Kind::Month:
    case Token::Kind::Year:
      return true;
    default:
      return false;
  }
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Reads a format code left to right into tokens, or nothing when it holds anything outside the
// supported subset; neighbouring literal characters merge into one Literal.
std::optional<std::vector<Token>> tokenize(std::string_view f) {
  std::vector<Token> tokens;
  auto literal = [&](std::string_view t) {
    if (!tokens.empty() && tokens.back().kind == Token::Kind::Literal)
      tokens.back().text += t;
    else
      tokens.push_back({Token::Kind::Literal, std::string(t)});
  };
  // This holds only for the character right after a Second token, because each pass clears it
  // after saving it in wasAfterSecond.
  bool afterSecond = false;  // a point here starts a fraction of a second
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    const char lower = text::lowerAscii(c);
    // Consumes the run of the current letter in either case, so "MMMM" and "mmmm" both count 4.
    auto run = [&] {
      std::size_t n = 0;
      while (i + n < f.size() && text::lowerAscii(f[i + n]) == lower) ++n;
      i += n;
      return static_cast<int>(n);
    };
    const bool wasAfterSecond = afterSecond;
    afterSecond = false;
    if (c == '"') {
      const std::size_t close = f.find('"', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      literal(f.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '\\') {
      if (i + 1 >= f.size()) return std::nullopt;
      literal(f.substr(i + 1, 1));
      i += 2;
    } else if (c == '[') {
      const std::size_t close = f.find(']', i);
      // An empty "[]" is refused here, so inner[0] below always exists.
      if (close == std::string_view::npos || close == i + 1) return std::nullopt;
      const std::string_view inner = f.substr(i + 1, close - i - 1);
      const char first = text::lowerAscii(inner[0]);
      const bool same = std::all_of(inner.begin(), inner.end(),
                                    [&](char x) { return text::lowerAscii(x) == first; });
      // Only [h], [hh], [m], [mm], [s] and [ss] are accepted, in either case.
      if (!same || inner.size() > 2) return std::nullopt;
      const int n = static_cast<int>(inner.size());
      if (first == 'h') {
        tokens.push_back({Token::Kind::Hour, {}, n, true});
      } else if (first == 'm') {
        tokens.push_back({Token::Kind::Minute, {}, n, true});
      } else if (first == 's') {
        tokens.push_back({Token::Kind::Second, {}, n, true});
        afterSecond = true;
      } else {
        return std::nullopt;  // colours, conditions, locales
      }
      i = close + 1;
    } else if (startsWithIgnoringCase(f.substr(i), "AM/PM")) {
      tokens.push_back({Token::Kind::AmPm, std::string(f.substr(i, 5))});
      i += 5;
    } else if (startsWithIgnoringCase(f.substr(i), "A/P")) {
      tokens.push_back({Token::Kind::AmPm, std::string(f.substr(i, 3))});
      i += 3;
    } else if (startsWithIgnoringCase(f.substr(i), "General")) {
      tokens.push_back({Token::Kind::General, {}});
      i += 7;
    } else if (lower == 'h') {
      tokens.push_back({Token::Kind::Hour, {}, run()});
    } else if (lower == 'm') {
      tokens.push_back({Token::Kind::MinuteOrMonth, {}, run()});
    } else if (lower == 's') {
      tokens.push_back({Token::Kind::Second, {}, run()});
      afterSecond = true;
    } else if (lower == 'd') {
      tokens.push_back({Token::Kind::Day, {}, run()});
    } else if (lower == 'y') {
      tokens.push_back({Token::Kind::Year, {}, run()});
    } else if (c == '.' && wasAfterSecond && i + 1 < f.size() && f[i + 1] == '0') {
      std::size_t n = 0;
      while (i + 1 + n < f.size() && f[i + 1 + n] == '0') ++n;
      if (n > 3) return std::nullopt;
      tokens.push_back({Token::Kind::Fraction, {}, static_cast<int>(n)});
      i += 1 + n;
    } else if (c == '0' || c == '#') {
      tokens.push_back({Token::Kind::Digit, {}, 0, false, c});
      ++i;
    } else if (c == ',') {
      tokens.push_back({Token::Kind::Comma, {}});
      ++i;
    } else if (c == '.') {
      tokens.push_back({Token::Kind::Point, {}});
      ++i;
    } else if (c == '%') {
      tokens.push_back({Token::Kind::Percent, {}});
      ++i;
    } else if (std::string_view(":-/()$+ ").find(c) != std::string_view::npos) {
      literal(f.substr(i, 1));
      ++i;
    } else {
      return std::nullopt;  // sections, text, fill, scientific, fractions, other letters
    }
  }
  return tokens;
}

// m and mm are minutes right after an hour or right before a second, else months.
void resolveMinutes(std::vector<Token>& tokens) {
  // The nearest date or time code before i, skipping AM/PM; literals in between do not matter, so
  // "h:mm" finds the Hour.
  auto codeBefore = [&](std::size_t i) -> const Token* {
    while (i-- > 0)
      if (isTimeOrDate(tokens[i].kind) && tokens[i].kind != Token::Kind::AmPm) return &tokens[i];
    return nullptr;
  };
  // The nearest code after i, skipping AM/PM and fractions of a second, so "mm:ss.0" and "mm:ss"
  // both find the Second.
  auto codeAfter = [&](std::size_t i) -> const Token* {
    for (++i; i < tokens.size(); ++i)
      if (isTimeOrDate(tokens[i].kind) && tokens[i].kind != Token::Kind::AmPm &&
          tokens[i].kind != Token::Kind::Fraction)
        return &tokens[i];
    return nullptr;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Token::Kind::MinuteOrMonth) continue;
    const Token* before = codeBefore(i);
    const Token* after = codeAfter(i);
    // Three or more m's are always a month. "mm/dd" finds a Day before or after nothing, so it
    // stays a month; "[h]:mm" counts as an Hour.
    const bool minute = tokens[i].count <= 2 && ((before && before->kind == Token::Kind::Hour) ||
                                                 (after && after->kind == Token::Kind::Second));
    tokens[i].kind = minute ? Token::Kind::Minute : Token::Kind::Month;
  }
}

// ---- dates and times

constexpr std::array<std::string_view, 12> monthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> dayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};

// Serial day numbers past 9999-12-31 show no date.
std::optional<std::string> formatDateTime(double value, const std::vector<Token>& tokens,
                                          DateSystem system) {
  const std::int64_t lastDay = lastSerialDay(system);
  // Written as a negation so that NaN is refused as well.
  if (!(value >= 0 && value < static_cast<double>(lastDay + 1))) return std::nullopt;
  int places = 0;
  bool hasAmPm = false;
  for (const Token& t : tokens) {
    if (t.kind == Token::Kind::Fraction) places = std::max(places, t.count);
    if (t.kind == Token::Kind::AmPm) hasAmPm = true;
  }
  std::int64_t scale = 1;
  for (int p = 0; p < places; ++p) scale *= 10;
  // Fractions of a second round to the smallest unit shown (whole seconds at least); minutes and
  // hours are never rounded.
  const std::int64_t units = roundedInteger(value * 86400.0 * static_cast<double>(scale));
  const std::int64_t serialDay = units / (86400 * scale);
  // Rounding up the last fraction of the last day can reach one day past it, so the day is checked
  // again after rounding.
  if (serialDay > lastDay) return std::nullopt;
  const std::int64_t totalSeconds = units / scale;
  const std::int64_t fraction = units % scale;
  const std::int64_t secondOfDay = totalSeconds % 86400;
  const SerialDate date = dateOfSerial(serialDay, system);

  std::string out;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case Token::Kind::Literal:
        out += t.text;
        break;
      case Token::Kind::Hour: {
        std::int64_t h = t.elapsed ? totalSeconds / 3600 : secondOfDay / 3600;
        // With AM/PM, hour 0 shows as 12 and 13 as 1; elapsed hours are never folded.
        if (hasAmPm && !t.elapsed) h = h % 12 == 0 ? 12 : h % 12;
        out += padded(h, std::min(t.count, 2));
        break;
      }
      case Token::Kind::Minute: {
        const std::int64_t m = t.elapsed ? totalSeconds / 60 : totalSeconds / 60 % 60;
        out += padded(m, std::min(t.count, 2));
        break;
      }
      case Token::Kind::Second: {
        const std::int64_t s = t.elapsed ? totalSeconds : totalSeconds % 60;
        out += padded(s, std::min(t.count, 2));
        break;
      }
      case Token::Kind::Fraction: {
        std::int64_t shown = fraction;
        // A shorter fraction token truncates the shared count. With places 3 and fraction 456, a
        // token of count 1 divides twice and shows ".4".
        for (int p = t.count; p < places; ++p) shown /= 10;
        out += '.';
        out += padded(shown, t.count);
        break;
      }
      case Token::Kind::AmPm: {
        const bool pm = secondOfDay >= 12 * 3600;
        // The case follows only the first letter as written, so "Am/pm" shows "AM" or "PM".
        const bool upper = t.text[0] == 'A' || t.text[0] == 'P';
        std::string mark = t.text.size() == 5 ? (pm ? "PM" : "AM") : (pm ? "P" : "A");
        if (!upper)
          for (char& c : mark) c = text::lowerAscii(c);
        out += mark;
        break;
      }
      case Token::Kind::Day:
        // d and dd give the day number, ddd the short name, and dddd or more the full name.
        if (t.count <= 2)
          out += padded(date.day, t.count);
        else if (t.count == 3)
          out += dayNames[static_cast<std::size_t>(date.weekday)].substr(0, 3);
        else
          out += dayNames[static_cast<std::size_t>(date.weekday)];
        break;
      case Token::Kind::Month: {
        const std::string_view name = monthNames[static_cast<std::size_t>(date.month - 1)];
        // m and mm give the number, mmm the short name, mmmmm the first letter, and mmmm or six or
        // more the full name.
        if (t.count <= 2)
          out += padded(date.month, t.count);
        else if (t.count == 3)
          out += name.substr(0, 3);
        else if (t.count == 5)
          out += name.substr(0, 1);
        else
          out += name;
        break;
      }
      case Token::Kind::Year:
        // yy, and a lone y, give two digits; three or more give four.
        out += t.count <= 2 ? padded(date.year % 100, 2) : padded(date.year, 4);
        break;
      // Digit placeholders, percent and General never reach here through formatValue, which
      // refuses them beside date codes.
      default:
        return std::nullopt;
    }
  }
  return out;
}

// ---- numbers

// Literals, then one run of digit placeholders with thousands commas, an optional point and
// fraction placeholders, then literals; a percent sign may stand among the literals.
std::optional<std::string> formatNumber(double value, const std::vector<Token>& tokens) {
  // The span from the first to the last Digit, Comma or Point; with none of them, first stays past
  // the end and the loop below does nothing.
  std::size_t first = tokens.size(), last = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token::Kind k = tokens[i].kind;
    if (k == Token::Kind::Digit || k == Token::Kind::Comma || k == Token::Kind::Point) {
      first = std::min(first, i);
      last = i;
    }
  }
  bool percent = false;
  for (const Token& t : tokens) percent = percent || t.kind == Token::Kind::Percent;
  int integerZeros = 0, decimals = 0, fractionZeros = 0;
  bool grouping = false, point = false;
  for (std::size_t i = first; i <= last && i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == Token::Kind::Point) {
      if (point) return std::nullopt;
      point = true;
    } else if (t.kind == Token::Kind::Comma) {
      // Only between integer placeholders: a trailing comma would scale by thousands.
      if (point || i == last || tokens[i + 1].kind != Token::Kind::Digit) return std::nullopt;
      grouping = true;
    } else if (t.kind == Token::Kind::Digit) {
      if (point) {
        ++decimals;
        // fractionZeros is the position of the last '0' placeholder; "#" places after it may drop
        // trailing zeros.
        if (t.digit == '0') fractionZeros = decimals;
      } else if (t.digit == '0') {
        ++integerZeros;
      }
    } else {
      // A literal or percent sign inside the span refuses the code, so "0%0" gives nothing.
      return std::nullopt;  // a literal between placeholders
    }
  }
  const double magnitude = std::fabs(value) * (percent ? 100.0 : 1.0);
  auto [integer, fraction] = fixedParts(magnitude, decimals);
  if (static_cast<int>(integer.size()) < integerZeros)
    integer.insert(0, static_cast<std::size_t>(integerZeros) - integer.size(), '0');
  if (grouping)
    for (std::size_t k = integer.size(); k > 3; k -= 3) integer.insert(k - 3, 1, ',');
  // With "0.0#", 1.5 gives fraction "50", which is cut to "5"; 1.25 keeps "25".
  while (static_cast<int>(fraction.size()) > fractionZeros && fraction.back() == '0')
    fraction.pop_back();
  std::string number = integer;
  if (point) number += '.' + fraction;

  // The minus sign precedes any leading literal, so "$0" shows -5 as "-$5".
  std::string out = value < 0 ? "-" : "";
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i == first) out += number;
    if (i >= first && i <= last) continue;
    if (tokens[i].kind == Token::Kind::Literal) out += tokens[i].text;
    if (tokens[i].kind == Token::Kind::Percent) out += '%';
  }
  return out;
}

}  // namespace

double roundDecimal(double value, int decimals, Rounding mode) {
  if (!std::isfinite(value) || value == 0) return value;
  const auto [kept, exponent] = keptDigits(std::fabs(value));
  const long long keep = static_cast<long long>(exponent) + 1 + decimals;
  // Nothing to round when every kept digit stays.
  if (keep >= 15) return value;
  std::string digits = roundedPrefix(kept, keep, mode);
  digits += 'e';
  // Rebuilding as digits times a power of ten: 1234.5 at -2 decimals keeps "12" and reads "12e2",
  // which is 1200; 2.675 at 2 reads "268e-2".
  digits += std::to_string(-decimals);
  double rounded = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), rounded);
  return value < 0 ? -rounded : rounded;
}

// Returns the double nearest to the value's 15 significant digits, so 0.1+0.2 becomes 0.3.
double keptValue(double value) {
  if (!std::isfinite(value) || value == 0) return value;
  std::array<char, 40> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                     std::chars_format::scientific, 14);
  double kept = value;
  std::from_chars(buffer.data(), written.ptr, kept);
  return kept;
}

std::string generalCellText(double value) {
  if (value == 0) return "0";
  const double magnitude = std::fabs(value);
  const std::string sign = value < 0 ? "-" : "";
  // Values of at least 0.0001 whose rounded integer part has at most 11 digits are shown plainly;
  // the others use the exponent form.
  if (magnitude >= 0.0001) {
    const std::string whole = fixedParts(magnitude, 0).first;
    if (whole.size() <= 11) {
      // Eleven characters: the integer digits, the point and what room is left.
      const int decimals =
          whole.size() >= 10 ? 0 : 10 - static_cast<int>(std::max<std::size_t>(whole.size(), 1));
      auto [integer, fraction] = fixedParts(magnitude, decimals);
      if (integer.size() <= 11) {
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        std::string out = sign + (integer.empty() ? "0" : integer);
        if (!fraction.empty()) out += '.' + fraction;
        return out;
      }
    }
  }
  // d.ddddd, at most five decimals, and a signed exponent of two digits at least.
  auto [digits, exponent] = keptDigits(magnitude);
  // Six significant digits. A carry gives seven, as 9.999996e-5 becomes "1000000", so one digit is
  // dropped and the exponent grows, which shows "1E-04".
  std::string mantissa = roundedPrefix(digits, 6);
  if (mantissa.size() > 6) {
    mantissa.pop_back();
    ++exponent;
  }
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  std::string out = sign + mantissa.substr(0, 1);
  if (mantissa.size() > 1) out += '.' + mantissa.substr(1);
  out += exponent < 0 ? "E-" : "E+";
  out += padded(std::abs(exponent), 2);
  return out;
}

std::optional<std::string> formatValue(double value, std::string_view format, DateSystem system) {
  if (!std::isfinite(value)) return std::nullopt;
  auto tokens = tokenize(format);
  if (!tokens) return std::nullopt;
  resolveMinutes(*tokens);
  bool dateTime = false, number = false, general = false;
  for (const Token& t : *tokens) {
    if (isTimeOrDate(t.kind)) dateTime = true;
    if (t.kind == Token::Kind::Digit || t.kind == Token::Kind::Point ||
        t.kind == Token::Kind::Comma || t.kind == Token::Kind::Percent)
      number = true;
    if (t.kind == Token::Kind::General) general = true;
  }
  if (general) {
    // General is accepted only on its own; "General " with a space gives nothing.
    if (tokens->size() != 1) return std::nullopt;
    return generalCellText(value);
  }
  if (dateTime) {
    // Among dates and times a comma or point is punctuation ("mmmm d, yyyy", "d.m.yyyy").
    for (Token& t : *tokens) {
      if (t.kind == Token::Kind::Comma || t.kind == Token::Kind::Point) {
        // One character assigned, not a literal: GCC 12 at -O3 warns falsely (-Wrestrict) on that.
        t.text.assign(1, t.kind == Token::Kind::Comma ? ',' : '.');
        t.kind = Token::Kind::Literal;
      }
    }
    // Digit or percent tokens beside date codes make the result fail at the next check.
    number = std::any_of(tokens->begin(), tokens->end(), [](const Token& t) {
      return t.kind == Token::Kind::Digit || t.kind == Token::Kind::Percent;
    });
  }
  if (dateTime && number) return std::nullopt;
  if (dateTime) return formatDateTime(value, *tokens, system);
  return formatNumber(value, *tokens);
}

}  // namespace host
