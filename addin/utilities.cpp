// Worksheet functions that work on no attendance record: display texts of times that may lie on
// the previous or next day, and small helpers.
#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "addin/arguments.h"
#include "addin/exports.h"
#include "addin/oper.h"

namespace punchcalc {
namespace {

constexpr std::string_view previousDayMarker = " (-)";
constexpr std::string_view nextDayMarker = " (+)";

// A formula text holding `text` as a string constant: quotes doubled.
void appendStringConstant(std::string& formula, std::string_view text) {
  formula += '"';
  for (char c : text) {
    if (c == '"') formula += '"';
    formula += c;
  }
  formula += '"';
}

// The host evaluates the formula (its TEXT and VALUE are the ones the sheet's cells use).
void evaluate(xll::HostOper& result, const std::string& formula) {
  const xll::Oper text{std::string_view(formula)};
  xll::callHost(xlfEvaluate, result, text.record());
}

XlOper* timeToDisplayFormat(const XlOper* time, const XlOper* format) {
  double x = 0;
  if (!xll::toNumber(x, time)) return xll::valueErrorResult();
  std::string code;
  if (!xll::toText(code, format)) return xll::valueErrorResult();
  if (!(x >= -1.0 && x <= 2.0)) return xll::valueErrorResult();
  std::string_view marker;
  if (x < 0) {
    x += 1.0;
    marker = previousDayMarker;
  } else if (x >= 1.0) {
    x -= 1.0;
    marker = nextDayMarker;
  }
  // Six significant digits with a point, whatever the locale: the host reads it back the same.
  std::array<char, 32> digits{};
  const auto written =
      std::to_chars(digits.data(), digits.data() + digits.size(), x, std::chars_format::general, 6);
  std::string formula = "=TEXT(";
  formula.append(digits.data(), written.ptr);
  formula += ',';
  appendStringConstant(formula, code);
  formula += ')';

  xll::HostOper shown;
  evaluate(shown, formula);
  if (shown.kind() != xltypeStr) return xll::valueErrorResult();
  xll::Oper result{std::string_view(shown.view().asText() += marker)};
  return xll::release(result);
}

XlOper* displayFormatToTime(const XlOper* display) {
  std::string s;
  if (!xll::toText(s, display)) return xll::valueErrorResult();
  const auto trimBlanks = [&s] { s.erase(s.find_last_not_of(' ') + 1); };
  trimBlanks();
  if (s.empty()) return xll::valueErrorResult();
  double offset = 0.0;
  const std::size_t n = s.size();
  if (n > 3 && s[n - 1] == ')' && s[n - 3] == '(' && (s[n - 2] == '+' || s[n - 2] == '-')) {
    offset = s[n - 2] == '+' ? 1.0 : -1.0;
    s.resize(n - 3);
    trimBlanks();
    if (s.empty()) return xll::valueErrorResult();
  }
  std::string formula = "=VALUE(";
  appendStringConstant(formula, s);
  formula += ')';

  xll::HostOper value;
  evaluate(value, formula);
  double time = 0;
  if (value.kind() == xltypeNum)
    time = value.value().val.num;
  else if (value.kind() == xltypeInt)
    time = value.value().val.w;
  else
    return xll::valueErrorResult();
  return numberResult(time + offset);
}

}  // namespace
}  // namespace punchcalc

XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_TimeToDisplayFormat(XlOper* time, XlOper* format) {
  return xll::resultBarrier([&] { return punchcalc::timeToDisplayFormat(time, format); });
}

XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_DisplayFormatToTime(XlOper* display) {
  return xll::resultBarrier([&] { return punchcalc::displayFormatToTime(display); });
}

// The second argument when the first is itself an error value (an array holding errors is not),
// else the first; either way a copy the host frees through xlAutoFree.
XLL_EXPORT XlOper* XLCALL_STDCALL KRNO_IfError(XlOper* value, XlOper* fallback) {
  return xll::resultBarrier([&] {
    xll::Oper copy = xll::Oper::copyOf(xlKindOf(*value) == xltypeErr ? *fallback : *value);
    return xll::release(copy);
  });
}

XLL_EXPORT short XLCALL_STDCALL KRNO_IsOdd(int n) {
  return n % 2 != 0 ? 1 : 0;
}

XLL_EXPORT short XLCALL_STDCALL KRNO_IsEven(int n) {
  return n % 2 == 0 ? 1 : 0;
}
