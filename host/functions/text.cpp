// Text functions.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/core/host_choices.h"
#include "host/core/limits.h"
#include "host/core/typed_entry.h"
#include "host/functions/categories.h"
#include "host/functions/ranges.h"
#include "host/functions/text_format.h"

namespace host::categories {

namespace {

Value textFunction(const Arguments& a, FunctionContext& context) {
  const Value& value = a.value(0);
  Value number = value;
  if (value.kind() == Value::Kind::Text) {
    number = typedValue(value.text());
    if (number.kind() != Value::Kind::Number) return value;
  }
  if (value.kind() == Value::Kind::Boolean) return choices::toText(value);
  number = choices::toNumber(number);
  if (number.kind() != Value::Kind::Number) return number;
  auto shown = formatValue(number.number(), a.text(1), context.dateSystem());
  if (!shown) return Value::ofError(ErrorValue::Value);
  return Value::ofText(std::move(*shown));
}

Value valueFunction(const Arguments& a, FunctionContext&) {
  const Value& v = a.value(0);
  switch (v.kind()) {
    case Value::Kind::Number:
      return v;
    case Value::Kind::Empty:
      return Value::ofNumber(0);
    case Value::Kind::Text: {
      std::string_view t = v.text();
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      if (t.empty() || t.front() == '\'') return Value::ofError(ErrorValue::Value);
      Value n = typedValue(t);
      if (n.kind() == Value::Kind::Number) return n;
      return Value::ofError(ErrorValue::Value);
    }
    default:
      return Value::ofError(ErrorValue::Value);
  }
}

// Text is UTF-8 in our values; positions and lengths count UTF-16 units as the sheet does (a
// character beyond U+FFFF is two). A position that falls between the two units of one character
// leaves that character out.
std::size_t unitsOf(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;  // a continuation byte
  return lead < 0xF0 ? 1 : 2;
}

std::size_t units(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += unitsOf(static_cast<unsigned char>(c));
  return n;
}

// The byte where the unit `at` begins; inside a character, its start (`up` false) or end.
std::size_t byteAt(std::string_view s, double at, bool up) {
  double seen = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i + 1;
    while (next < s.size() && unitsOf(static_cast<unsigned char>(s[next])) == 0) ++next;
    const auto width = static_cast<double>(unitsOf(static_cast<unsigned char>(s[i])));
    if (seen + width > at) return up && seen < at ? next : i;
    seen += width;
    i = next;
  }
  return s.size();
}

// The units before byte `at`.
double unitsBefore(std::string_view s, std::size_t at) {
  return static_cast<double>(units(s.substr(0, at)));
}

Value textResult(std::string t) {
  if (t.size() > limits::maxTextLength) return error(ErrorValue::Value);
  return Value::ofText(std::move(t));
}

// A count argument: truncated; negative is #VALUE!.
std::optional<double> count(const Arguments& a, std::size_t i, double otherwise) {
  const double n = a.count() > i ? std::trunc(a.number(i)) : otherwise;
  if (n < 0) return std::nullopt;
  return n;
}

Value left(const Arguments& a, FunctionContext&) {
  const auto n = count(a, 1, 1);
  if (!n) return error(ErrorValue::Value);
  const std::string& t = a.text(0);
  return Value::ofText(t.substr(0, byteAt(t, *n, false)));
}

Value right(const Arguments& a, FunctionContext&) {
  const auto n = count(a, 1, 1);
  if (!n) return error(ErrorValue::Value);
  const std::string& t = a.text(0);
  const double from = std::max(0.0, static_cast<double>(units(t)) - *n);
  return Value::ofText(t.substr(byteAt(t, from, true)));
}

Value mid(const Arguments& a, FunctionContext&) {
  const double start = std::trunc(a.number(1));
  const auto n = count(a, 2, 0);
  if (start < 1 || !n) return error(ErrorValue::Value);
  const std::string& t = a.text(0);
  const std::size_t from = byteAt(t, start - 1, true);
  const std::size_t to = std::max(from, byteAt(t, start - 1 + *n, false));
  return Value::ofText(t.substr(from, to - from));
}

Value len(const Arguments& a, FunctionContext&) {
  return Value::ofNumber(static_cast<double>(units(a.text(0))));
}

Value concatenate(const Arguments& a, FunctionContext&) {
  std::string out;
  for (std::size_t i = 0; i < a.count(); ++i) out += a.text(i);
  return textResult(std::move(out));
}

// CONCAT and TEXTJOIN: every element of ranges too, empty cells as "".
Value joined(const std::vector<Value>& args, FunctionContext& context, std::string_view delimiter,
             bool skipEmpty) {
  std::string out;
  std::optional<Value> failure;
  bool first = true;
  ranges::forEachElement(args, context, [&](const Value& v, bool) {
    const Value t = choices::toText(v);
    if (t.kind() == Value::Kind::Error) {
      failure = t;
      return false;
    }
    if (skipEmpty && t.text().empty()) return true;
    if (!first) out += delimiter;
    first = false;
    out += t.text();
    if (out.size() > limits::maxTextLength) {
      failure = error(ErrorValue::Value);
      return false;
    }
    return true;
  });
  if (failure) return *failure;
  return Value::ofText(std::move(out));
}

Value concat(const Arguments& a, FunctionContext& context) {
  return joined(a.all(), context, {}, false);
}

Value textJoin(const Arguments& a, FunctionContext& context) {
  const std::vector<Value> rest(a.all().begin() + 2, a.all().end());
  return joined(rest, context, a.text(0), a.truth(1));
}

// Blanks (the ordinary space only) off both ends, and each run inside down to one.
Value trim(const Arguments& a, FunctionContext&) {
  std::string out;
  for (char c : a.text(0)) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return Value::ofText(std::move(out));
}

// Letters change case in ASCII and in Latin-1 (U+00C0 to U+00FE, but for x and the division sign).
bool latinLetter(std::string_view t, std::size_t i) {
  return static_cast<unsigned char>(t[i]) == 0xC3 && i + 1 < t.size() &&
         static_cast<unsigned char>(t[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(t[i + 1]) <= 0xBE &&
         static_cast<unsigned char>(t[i + 1]) != 0x97 && static_cast<unsigned char>(t[i + 1]) != 0xB7;
}

// Sets the case of the letter starting at byte i; gives the byte after it.
std::size_t setCase(std::string& t, std::size_t i, bool upper) {
  if (latinLetter(t, i)) {
    auto& second = reinterpret_cast<unsigned char&>(t[i + 1]);
    if (upper && second >= 0xA0) second = static_cast<unsigned char>(second - 0x20);
    if (!upper && second < 0xA0 && second != 0x9F) second = static_cast<unsigned char>(second + 0x20);
    return i + 2;
  }
  t[i] = upper ? upperAscii(t[i]) : text::lowerAscii(t[i]);
  return i + 1;
}

template <bool upper>
Value changeCase(const Arguments& a, FunctionContext&) {
  std::string t = a.text(0);
  for (std::size_t i = 0; i < t.size();) i = setCase(t, i, upper);
  return Value::ofText(std::move(t));
}

// A word's first letter upper case, the others lower; any character that is not a letter (a
// digit, an apostrophe) starts a new word. Characters beyond Latin-1 up to U+FFFF count as
// letters and stay as they are; those beyond (emoji) do not.
Value proper(const Arguments& a, FunctionContext&) {
  std::string t = a.text(0);
  bool inWord = false;
  for (std::size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    const bool letter = isLetter(t[i]) || latinLetter(t, i) || (c >= 0xC4 && c < 0xF0);
    if (!letter) {
      inWord = false;
      ++i;
      continue;
    }
    if (c >= 0xC4) {  // a letter of another script below U+10000, left as it is
      do ++i; while (i < t.size() && unitsOf(static_cast<unsigned char>(t[i])) == 0);
    } else {
      i = setCase(t, i, !inWord);
    }
    inWord = true;
  }
  return Value::ofText(std::move(t));
}

// FIND (exact) and SEARCH (any case, wildcards): the unit where `what` first stands in `within`
// from `start` on (`start` itself for empty `what`); absent, or a start outside the text (empty
// text included), is #VALUE!.
template <bool search>
Value find(const Arguments& a, FunctionContext&) {
  const std::string& what = a.text(0);
  const std::string& within = a.text(1);
  const double start = a.count() > 2 ? std::trunc(a.number(2)) : 1;
  if (start < 1 || start > static_cast<double>(units(within))) return error(ErrorValue::Value);
  const std::size_t from = byteAt(within, start - 1, true);
  std::size_t at = std::string::npos;
  if (!search) {
    at = within.find(what, from);
  } else {
    const std::string pattern = what + "*";
    for (std::size_t i = from; i <= within.size(); ++i) {
      if (i < within.size() && unitsOf(static_cast<unsigned char>(within[i])) == 0) continue;
      if (wildcardMatch(pattern, std::string_view(within).substr(i))) {
        at = i;
        break;
      }
    }
  }
  if (at == std::string::npos) return error(ErrorValue::Value);
  return Value::ofNumber(unitsBefore(within, at) + 1);
}

Value substitute(const Arguments& a, FunctionContext&) {
  const std::string& t = a.text(0);
  const std::string& old = a.text(1);
  const std::string& replacement = a.text(2);
  const double instance = a.count() > 3 ? std::trunc(a.number(3)) : 0;
  if (a.count() > 3 && instance < 1) return error(ErrorValue::Value);
  if (old.empty()) return a.value(0);
  std::string out;
  std::size_t from = 0;
  double seen = 0;
  for (std::size_t at = t.find(old); at != std::string::npos; at = t.find(old, at + old.size())) {
    ++seen;
    if (instance != 0 && seen != instance) continue;
    out.append(t, from, at - from);
    out += replacement;
    from = at + old.size();
    if (out.size() > limits::maxTextLength) return error(ErrorValue::Value);
  }
  out.append(t, from);
  return textResult(std::move(out));
}

Value replace(const Arguments& a, FunctionContext&) {
  const std::string& t = a.text(0);
  const double start = std::trunc(a.number(1));
  const double n = std::trunc(a.number(2));
  if (start < 1 || n < 0) return error(ErrorValue::Value);
  const std::size_t from = byteAt(t, start - 1, false);
  const std::size_t to = std::max(from, byteAt(t, start - 1 + n, true));
  return textResult(t.substr(0, from) + a.text(3) + t.substr(to));
}

Value rept(const Arguments& a, FunctionContext&) {
  const std::string& t = a.text(0);
  const double n = std::trunc(a.number(1));
  if (n < 0 || static_cast<double>(t.size()) * n > static_cast<double>(limits::maxTextLength))
    return error(ErrorValue::Value);
  std::string out;
  for (double i = 0; i < n && !t.empty(); ++i) out += t;
  return Value::ofText(std::move(out));
}

Value exact(const Arguments& a, FunctionContext&) {
  return Value::ofBoolean(a.text(0) == a.text(1));
}

// CHAR and CODE read the Windows code page 1252: 0x80 to 0x9F hold these characters (the five
// it leaves undefined are the control characters of the same code).
constexpr char16_t windows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

Value charFunction(const Arguments& a, FunctionContext&) {
  const double n = std::trunc(a.number(0));
  if (n < 1 || n > 255) return error(ErrorValue::Value);
  const auto code = static_cast<char32_t>(n);
  std::string out;
  appendUtf8(out, code >= 0x80 && code < 0xA0 ? windows1252[code - 0x80] : code);
  return Value::ofText(std::move(out));
}

Value code(const Arguments& a, FunctionContext&) {
  const std::string& t = a.text(0);
  if (t.empty()) return error(ErrorValue::Value);
  const auto lead = static_cast<unsigned char>(t[0]);
  char32_t c = lead;
  if (lead >= 0xC0 && lead < 0xE0 && t.size() > 1) {
    c = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(t[1]) & 0x3Fu);
  } else if (lead >= 0xE0 && lead < 0xF0 && t.size() > 2) {
    c = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(t[1]) & 0x3Fu) << 6) |
        (static_cast<unsigned char>(t[2]) & 0x3Fu);
  } else if (lead >= 0x80) {
    return Value::ofNumber('?');
  }
  if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return Value::ofNumber(static_cast<double>(c));
  for (std::size_t i = 0; i < 32; ++i)
    if (windows1252[i] == c) return Value::ofNumber(static_cast<double>(0x80 + i));
  return Value::ofNumber('?');
}

// The control characters 0 to 31 left out.
Value clean(const Arguments& a, FunctionContext&) {
  std::string out;
  for (char c : a.text(0))
    if (static_cast<unsigned char>(c) >= 32) out += c;
  return Value::ofText(std::move(out));
}

// FIXED and DOLLAR: the magnitude of the number rounded to `decimals` places (left of the point
// when negative), in thousands unless `grouped` is false, and whether what was rounded is
// negative; nothing for more than 127 places.
struct Fixed {
  std::string digits;
  bool negative;
};

std::optional<Fixed> fixedText(double x, double decimalsArgument, bool grouped) {
  const double decimals = std::trunc(decimalsArgument);
  if (decimals > 127) return std::nullopt;
  const int places = static_cast<int>(std::max(-400.0, decimals));
  const double rounded = roundDecimal(x, places);
  std::string format = grouped ? "#,##0" : "0";
  if (places > 0) format += '.' + std::string(static_cast<std::size_t>(places), '0');
  auto digits = formatValue(std::fabs(rounded), format);
  if (!digits) return std::nullopt;
  return Fixed{std::move(*digits), rounded < 0};
}

Value fixed(const Arguments& a, FunctionContext&) {
  const auto shown = fixedText(a.number(0), a.count() > 1 ? a.number(1) : 2,
                               !(a.count() > 2 && a.truth(2)));
  if (!shown) return error(ErrorValue::Value);
  return Value::ofText((shown->negative ? "-" : "") + shown->digits);
}

Value dollar(const Arguments& a, FunctionContext&) {
  const auto shown = fixedText(a.number(0), a.count() > 1 ? a.number(1) : 2, true);
  if (!shown) return error(ErrorValue::Value);
  return Value::ofText(shown->negative ? "($" + shown->digits + ")" : "$" + shown->digits);
}

constexpr SheetFunction rows[] = {
    {"TEXT", 2, 2, "vt", 0, 0, &textFunction},
    {"VALUE", 1, 1, "v", 0, 0, &valueFunction},
    {"LEFT", 1, 2, "tn", 0, 0, &left},
    {"RIGHT", 1, 2, "tn", 0, 0, &right},
    {"MID", 3, 3, "tnn", 0, 0, &mid},
    {"LEN", 1, 1, "t", 0, 0, &len},
    {"CONCATENATE", 1, 255, "t", 1, 0, &concatenate},
    {"CONCAT", 1, 254, "r", 1, 0, &concat},
    {"TEXTJOIN", 3, 255, "tbr", 1, 0, &textJoin},
    {"TRIM", 1, 1, "t", 0, 0, &trim},
    {"UPPER", 1, 1, "t", 0, 0, &changeCase<true>},
    {"LOWER", 1, 1, "t", 0, 0, &changeCase<false>},
    {"PROPER", 1, 1, "t", 0, 0, &proper},
    {"FIND", 2, 3, "ttn", 0, 0, &find<false>},
    {"SEARCH", 2, 3, "ttn", 0, 0, &find<true>},
    {"SUBSTITUTE", 3, 4, "tttn", 0, 0, &substitute},
    {"REPLACE", 4, 4, "tnnt", 0, 0, &replace},
    {"REPT", 2, 2, "tn", 0, 0, &rept},
    {"EXACT", 2, 2, "tt", 0, 0, &exact},
    {"CHAR", 1, 1, "n", 0, 0, &charFunction},
    {"CODE", 1, 1, "t", 0, 0, &code},
    {"CLEAN", 1, 1, "t", 0, 0, &clean},
    {"FIXED", 1, 3, "nnb", 0, 0, &fixed},
    {"DOLLAR", 1, 2, "nn", 0, 0, &dollar},
};

}  // namespace

std::span<const SheetFunction> text() {
  return rows;
}

}  // namespace host::categories
