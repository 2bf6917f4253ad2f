#include "host/sheet_functions.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "host/host_choices.h"
#include "host/text_format.h"
#include "host/typed_entry.h"

namespace host {

namespace {

Value text(const Value& value, const Value& format) {
  if (value.kind == Value::Kind::Error) return value;
  if (format.kind == Value::Kind::Error) return format;
  const Value code = choices::toText(format);
  if (code.kind != Value::Kind::Text) return code;
  Value number = value;
  if (value.kind == Value::Kind::Text) {
    number = typedValue(value.text);
    if (number.kind != Value::Kind::Number) return value;
  }
  if (value.kind == Value::Kind::Boolean) return choices::toText(value);
  number = choices::toNumber(number);
  if (number.kind != Value::Kind::Number) return number;
  auto shown = formatValue(number.number, code.text);
  if (!shown) return Value::ofError(ErrorValue::Value);
  return Value::ofText(std::move(*shown));
}

Value value(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Number:
    case Value::Kind::Error:
      return v;
    case Value::Kind::Empty:
      return Value::ofNumber(0);
    case Value::Kind::Text: {
      std::string_view t = v.text;
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      if (t.empty() || t.front() == '\'') return Value::ofError(ErrorValue::Value);
      Value n = typedValue(t);
      if (n.kind == Value::Kind::Number) return n;
      return Value::ofError(ErrorValue::Value);
    }
    default:
      return Value::ofError(ErrorValue::Value);
  }
}

Value error(ErrorValue e) {
  return Value::ofError(e);
}

// ---- operators ----------------------------------------------------------------------------

// A result a cell can hold: an overflow or a NaN is #NUM!, and a sheet knows no -0.
Value numberResult(double n) {
  return std::isfinite(n) ? Value::ofNumber(n + 0.0) : error(ErrorValue::Num);
}

Value arithmetic(Expr::Op op, double a, double b) {
  switch (op) {
    case Expr::Op::Add:
      return numberResult(a + b);
    case Expr::Op::Subtract:
      return numberResult(a - b);
    case Expr::Op::Multiply:
      return numberResult(a * b);
    case Expr::Op::Divide:
      if (b == 0) return error(ErrorValue::Div0);
      return numberResult(a / b);
    case Expr::Op::Power:
      if (a == 0 && b == 0) return error(ErrorValue::Num);
      if (a == 0 && b < 0) return error(ErrorValue::Div0);
      return numberResult(std::pow(a, b));
    default:
      return error(ErrorValue::Value);
  }
}

// Sheet order of kinds: numbers, then texts, then truth values; empty takes the other side's kind.
int kindRank(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::Number:
      return 0;
    case Value::Kind::Text:
      return 1;
    default:
      return 2;
  }
}

int compareTexts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(upperAscii(a[i]));
    const auto y = static_cast<unsigned char>(upperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// -1, 0 or 1, as the sheet orders two error-free single values; text without regard to case.
int compareValues(const Value& a, const Value& b) {
  const bool aEmpty = a.kind == Value::Kind::Empty;
  const bool bEmpty = b.kind == Value::Kind::Empty;
  if (aEmpty && bEmpty) return 0;
  const Value::Kind kind = aEmpty ? b.kind : a.kind;
  if (!aEmpty && !bEmpty && a.kind != b.kind) {
    return kindRank(a.kind) < kindRank(b.kind) ? -1 : 1;
  }
  switch (kind) {
    case Value::Kind::Number: {
      const double x = aEmpty ? 0 : a.number;
      const double y = bEmpty ? 0 : b.number;
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case Value::Kind::Text:
      return compareTexts(aEmpty ? std::string_view() : a.text,
                          bEmpty ? std::string_view() : b.text);
    default: {
      const bool x = !aEmpty && a.boolean;
      const bool y = !bEmpty && b.boolean;
      return x == y ? 0 : (x ? 1 : -1);
    }
  }
}

bool holds(Expr::Op op, int order) {
  switch (op) {
    case Expr::Op::Equal:
      return order == 0;
    case Expr::Op::NotEqual:
      return order != 0;
    case Expr::Op::Less:
      return order < 0;
    case Expr::Op::LessEqual:
      return order <= 0;
    case Expr::Op::Greater:
      return order > 0;
    default:
      return order >= 0;
  }
}

// The spreadsheet's longest cell text.
constexpr std::size_t maxTextLength = 32767;

// ---- functions ----------------------------------------------------------------------------

// Each element a function over ranges sees: the cells of a reference, the elements of an array
// (`direct` false), or a value written as an argument itself (`direct` true).
template <class F>
void forEachElement(const std::vector<Value>& args, Workbook& book, const F& f) {
  for (const Value& a : args) {
    if (a.kind == Value::Kind::Reference) {
      const Area& r = a.area;
      for (std::int32_t row = r.firstRow; row <= r.lastRow; ++row) {
        for (std::int32_t column = r.firstColumn; column <= r.lastColumn; ++column) {
          if (!f(book.cellValue(r.sheet, row, column), false)) return;
        }
      }
    } else if (a.kind == Value::Kind::Array) {
      for (const Value& e : a.elements) {
        if (!f(e, false)) return;
      }
    } else if (!f(a, true)) {
      return;
    }
  }
}

// The numbers SUM, MIN, MAX and COUNT take: in ranges only numbers; written directly also truth
// values, text that reads as a number and an omitted argument (0). An error is the first one met
// (in ranges too) or, when `ignoreErrors`, skipped with text that is no number.
template <class F>
std::optional<Value> forEachNumber(const std::vector<Value>& args, Workbook& book,
                                   bool ignoreErrors, const F& f) {
  std::optional<Value> failure;
  forEachElement(args, book, [&](const Value& v, bool direct) {
    if (v.kind == Value::Kind::Number) {
      f(v.number);
    } else if (v.kind == Value::Kind::Error) {
      if (!ignoreErrors) {
        failure = v;
        return false;
      }
    } else if (direct) {
      const Value n = choices::toNumber(v);
      if (n.kind == Value::Kind::Number) {
        f(n.number);
      } else if (!ignoreErrors) {
        failure = n;
        return false;
      }
    }
    return true;
  });
  return failure;
}

Value sum(const std::vector<Value>& args, Workbook& book) {
  double total = 0;
  if (auto failure = forEachNumber(args, book, false, [&](double n) { total += n; })) {
    return *failure;
  }
  return numberResult(total);
}

Value extreme(const std::vector<Value>& args, Workbook& book, bool wantMax) {
  std::optional<double> best;
  if (auto failure = forEachNumber(args, book, false, [&](double n) {
        if (!best || (wantMax ? n > *best : n < *best)) best = n;
      })) {
    return *failure;
  }
  return Value::ofNumber(best.value_or(0));
}

Value count(const std::vector<Value>& args, Workbook& book) {
  double n = 0;
  forEachNumber(args, book, true, [&](double) { ++n; });
  return Value::ofNumber(n);
}

// AND and OR: truth values and numbers count; in ranges text and empty cells are skipped, written
// directly text must read as TRUE or FALSE. Nothing that counts at all is #VALUE!.
Value logical(const std::vector<Value>& args, Workbook& book, bool all) {
  std::optional<Value> failure;
  bool any = false;
  bool result = all;
  forEachElement(args, book, [&](const Value& v, bool direct) {
    if (v.kind == Value::Kind::Error) {
      failure = v;
      return false;
    }
    if (!direct && v.kind != Value::Kind::Number && v.kind != Value::Kind::Boolean) return true;
    const Value b = choices::toBoolean(v);
    if (b.kind != Value::Kind::Boolean) {
      failure = b;
      return false;
    }
    any = true;
    result = all ? (result && b.boolean) : (result || b.boolean);
    return true;
  });
  if (failure) return *failure;
  if (!any) return error(ErrorValue::Value);
  return Value::ofBoolean(result);
}

Value notFunction(const Value& v) {
  const Value b = choices::toBoolean(v);
  if (b.kind != Value::Kind::Boolean) return b;
  return Value::ofBoolean(!b.boolean);
}

Value round(const Value& number, const Value& digits) {
  const Value n = choices::toNumber(number);
  if (n.kind != Value::Kind::Number) return n;
  const Value d = choices::toNumber(digits);
  if (d.kind != Value::Kind::Number) return d;
  // Places are truncated towards zero; beyond a double's range nothing changes or all is lost.
  const double places = std::trunc(std::max(-400.0, std::min(400.0, d.number)));
  return numberResult(roundDecimal(n.number, static_cast<int>(places)));
}

// ---- COUNTIF ------------------------------------------------------------------------------

// * any run of characters, ? one, ~ takes the next literally; without regard to case.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starT = t;
      continue;
    }
    if (p < pattern.size()) {
      const bool escaped = pattern[p] == '~' && p + 1 < pattern.size();
      const char want = escaped ? pattern[p + 1] : pattern[p];
      if ((!escaped && want == '?') || upperAscii(want) == upperAscii(text[t])) {
        p += escaped ? 2 : 1;
        ++t;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct Criterion {
  Expr::Op op = Expr::Op::Equal;
  Value operand;         // Empty: "=" or "" (empty cells), "<>" (anything not empty)
  bool pattern = false;  // text operand of = or <> holding wildcards
};

Criterion readCriterion(const Value& c) {
  Criterion criterion;
  if (c.kind != Value::Kind::Text) {
    criterion.operand = c;
    return criterion;
  }
  std::string_view t = c.text;
  static constexpr std::array<std::pair<std::string_view, Expr::Op>, 6> prefixes{{
      {"<>", Expr::Op::NotEqual},
      {"<=", Expr::Op::LessEqual},
      {">=", Expr::Op::GreaterEqual},
      {"<", Expr::Op::Less},
      {">", Expr::Op::Greater},
      {"=", Expr::Op::Equal},
  }};
  for (const auto& [prefix, op] : prefixes) {
    if (t.substr(0, prefix.size()) == prefix) {
      criterion.op = op;
      t.remove_prefix(prefix.size());
      break;
    }
  }
  if (t.empty()) return criterion;
  criterion.operand = typedValue(t);
  if (criterion.operand.kind == Value::Kind::Text) {
    criterion.pattern = (criterion.op == Expr::Op::Equal || criterion.op == Expr::Op::NotEqual) &&
                        t.find_first_of("*?~") != std::string_view::npos;
  }
  return criterion;
}

bool matches(const Criterion& c, const Value& cell) {
  const bool equality = c.op == Expr::Op::Equal || c.op == Expr::Op::NotEqual;
  bool equal = false;
  if (c.operand.kind == Value::Kind::Empty) {
    if (!equality) return false;
    equal = cell.kind == Value::Kind::Empty;
  } else if (cell.kind != c.operand.kind) {
    // Only "<>" counts a cell of another kind.
    return c.op == Expr::Op::NotEqual;
  } else if (cell.kind == Value::Kind::Error) {
    if (!equality) return false;
    equal = cell.error == c.operand.error;
  } else if (c.pattern) {
    equal = wildcardMatch(c.operand.text, cell.text);
  } else {
    return holds(c.op, compareValues(cell, c.operand));
  }
  return c.op == Expr::Op::Equal ? equal : !equal;
}

Value countIf(const Value& range, const Value& criterion, Workbook& book) {
  if (range.kind != Value::Kind::Reference) return error(ErrorValue::Value);
  Value single = criterion;
  if (single.kind == Value::Kind::Reference) {
    single = book.cellValue(single.area.sheet, single.area.firstRow, single.area.firstColumn);
  } else if (single.kind == Value::Kind::Array) {
    single = single.elements.empty() ? Value{} : single.elements.front();
  }
  const Criterion c = readCriterion(single);
  double n = 0;
  forEachElement({range}, book, [&](const Value& v, bool) {
    if (matches(c, v)) ++n;
    return true;
  });
  return Value::ofNumber(n);
}

enum Index {
  Text,
  ValueOf,
  Sum,
  Min,
  Max,
  Count,
  Round,
  If,
  IfError,
  And,
  Or,
  Not,
  CountIf,
  True,
  False
};

// TRUE() and FALSE() are how a spreadsheet may write a typed truth value in a file's formula.
constexpr std::array<SheetFunction, 15> functions{{
    {"TEXT", ArgumentStyle::Single, 2, 2},
    {"VALUE", ArgumentStyle::Single, 1, 1},
    {"SUM", ArgumentStyle::Ranges, 1, 255},
    {"MIN", ArgumentStyle::Ranges, 1, 255},
    {"MAX", ArgumentStyle::Ranges, 1, 255},
    {"COUNT", ArgumentStyle::Ranges, 1, 255},
    {"ROUND", ArgumentStyle::Single, 2, 2},
    {"IF", ArgumentStyle::Lazy, 2, 3},
    {"IFERROR", ArgumentStyle::Lazy, 2, 2},
    {"AND", ArgumentStyle::Ranges, 1, 255},
    {"OR", ArgumentStyle::Ranges, 1, 255},
    {"NOT", ArgumentStyle::Single, 1, 1},
    {"COUNTIF", ArgumentStyle::Ranges, 2, 2},
    {"TRUE", ArgumentStyle::Single, 0, 0},
    {"FALSE", ArgumentStyle::Single, 0, 0},
}};

}  // namespace

int sheetFunctionIndex(std::string_view name) {
  for (std::size_t i = 0; i < functions.size(); ++i) {
    if (equalsIgnoringCase(name, functions[i].name)) return static_cast<int>(i);
  }
  return -1;
}

const SheetFunction& sheetFunction(int index) {
  return functions.at(static_cast<std::size_t>(index));
}

Value callSheetFunction(int index, const std::vector<Value>& args, Workbook& book) {
  switch (index) {
    case Text:
      return text(args[0], args[1]);
    case ValueOf:
      return value(args[0]);
    case Sum:
      return sum(args, book);
    case Min:
      return extreme(args, book, false);
    case Max:
      return extreme(args, book, true);
    case Count:
      return count(args, book);
    case Round:
      return round(args[0], args[1]);
    case And:
      return logical(args, book, true);
    case Or:
      return logical(args, book, false);
    case Not:
      return notFunction(args[0]);
    case CountIf:
      return countIf(args[0], args[1], book);
    case True:
    case False:
      return Value::ofBoolean(index == True);
    default:
      return error(ErrorValue::Value);
  }
}

Value applyOperator(Expr::Op op, const Value& left, const Value& right) {
  switch (op) {
    case Expr::Op::Negate:
    case Expr::Op::Percent: {
      const Value n = choices::toNumber(left);
      if (n.kind != Value::Kind::Number) return n;
      return numberResult(op == Expr::Op::Negate ? -n.number : n.number / 100);
    }
    case Expr::Op::Plus:
      return left;
    case Expr::Op::Concat: {
      const Value a = choices::toText(left);
      if (a.kind != Value::Kind::Text) return a;
      const Value b = choices::toText(right);
      if (b.kind != Value::Kind::Text) return b;
      if (a.text.size() + b.text.size() > maxTextLength) return error(ErrorValue::Value);
      return Value::ofText(a.text + b.text);
    }
    case Expr::Op::Equal:
    case Expr::Op::NotEqual:
    case Expr::Op::Less:
    case Expr::Op::LessEqual:
    case Expr::Op::Greater:
    case Expr::Op::GreaterEqual:
      if (left.kind == Value::Kind::Error) return left;
      if (right.kind == Value::Kind::Error) return right;
      return Value::ofBoolean(holds(op, compareValues(left, right)));
    default: {
      const Value a = choices::toNumber(left);
      if (a.kind != Value::Kind::Number) return a;
      const Value b = choices::toNumber(right);
      if (b.kind != Value::Kind::Number) return b;
      return arithmetic(op, a.number, b.number);
    }
  }
}

}  // namespace host
