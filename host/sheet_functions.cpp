/*
 * Implements the built-in sheet functions and the table that names them. Each table row holds a
 * name, an argument style, the minimum and maximum argument count, and either an eager function or
 * a lazy one. An eager function gets the evaluated arguments and the workbook; a lazy one gets
 * LazyArguments and evaluates only what it needs. Range-taking functions walk their arguments
 * through forEachElement, which reads referenced cells from the workbook one at a time.
 * forEachNumber builds on it to pick out numbers. Coercions go through host::choices, so they
 * behave as xlCoerce does.
 */
#include "host/sheet_functions.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "host/host_choices.h"
#include "host/operators.h"
#include "host/text_format.h"
#include "host/typed_entry.h"

namespace host {

namespace {

// An error in the value is checked before one in the format. A text value is tried as typed entry:
// "12" is formatted as 12, but "abc" comes back unchanged. A boolean gives its own text, whatever
// the format. An empty value coerces to 0. Dates count from 1900, and a format that formatValue
// rejects gives #VALUE!.
Value text(const Value& value, const Value& format) {
  if (value.kind() == Value::Kind::Error) return value;
  if (format.kind() == Value::Kind::Error) return format;
  const Value code = choices::toText(format);
  if (code.kind() != Value::Kind::Text) return code;
  Value number = value;
  if (value.kind() == Value::Kind::Text) {
    number = typedValue(value.text());
    if (number.kind() != Value::Kind::Number) return value;
  }
  if (value.kind() == Value::Kind::Boolean) return choices::toText(value);
  number = choices::toNumber(number);
  if (number.kind() != Value::Kind::Number) return number;
  auto shown = formatValue(number.number(), code.text());
  if (!shown) return Value::ofError(ErrorValue::Value);
  return Value::ofText(std::move(*shown));
}

// Only spaces are trimmed. Example: "  25 " gives 25. A leading apostrophe, blank text, or text
// that typedValue does not read as a number gives #VALUE!, and so does a boolean.
Value value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Number:
    case Value::Kind::Error:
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

Value error(ErrorValue e) {
  return Value::ofError(e);
}

// ---- functions ----------------------------------------------------------------------------

// Each element a function over ranges sees: the cells of a reference, the elements of an array
// (`direct` false), or a value written as an argument itself (`direct` true).
template <class F>
void forEachElement(const std::vector<Value>& args, Workbook& book, const F& f) {
  // The callback's second argument tells a value written directly from one inside a reference or
  // array. Returning false stops the whole walk, so later arguments are not read either.
  for (const Value& a : args) {
    if (a.kind() == Value::Kind::Reference) {
      const Area r = a.area();
      for (std::int32_t row = r.firstRow; row <= r.lastRow; ++row) {
        for (std::int32_t column = r.firstColumn; column <= r.lastColumn; ++column) {
          if (!f(book.cellValue(r.sheet, row, column), false)) return;
        }
      }
    } else if (a.kind() == Value::Kind::Array) {
      for (const Value& e : a.elements()) {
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
  // The result stays empty when nothing failed. A non-number, non-error element of a range falls
  // through to the final return true, so it is skipped.
  std::optional<Value> failure;
  forEachElement(args, book, [&](const Value& v, bool direct) {
    if (v.kind() == Value::Kind::Number) {
      f(v.number());
    } else if (v.kind() == Value::Kind::Error) {
      if (!ignoreErrors) {
        failure = v;
        return false;
      }
    } else if (direct) {
      const Value n = choices::toNumber(v);
      if (n.kind() == Value::Kind::Number) {
        f(n.number());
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
  // SUM(1,"x") returns the Error that toNumber gives for "x". An overflowing total becomes #NUM!
  // through numberResult.
  if (auto failure = forEachNumber(args, book, false, [&](double n) { total += n; })) {
    return *failure;
  }
  return numberResult(total);
}

// With no number at all, the result is 0: MAX over cells holding only text gives 0.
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
  // With ignoreErrors set, failure is never filled, so the returned optional is not needed.
  forEachNumber(args, book, true, [&](double) { ++n; });
  return Value::ofNumber(n);
}

// AND and OR: truth values and numbers count; in ranges text and empty cells are skipped, written
// directly text must read as TRUE or FALSE. Nothing that counts at all is #VALUE!.
Value logical(const std::vector<Value>& args, Workbook& book, bool all) {
  // Walking does not stop once the result is known, so AND(FALSE,#N/A) still gives #N/A. An error
  // inside a range also stops the walk at once.
  std::optional<Value> failure;
  bool any = false;
  bool result = all;
  forEachElement(args, book, [&](const Value& v, bool direct) {
    if (v.kind() == Value::Kind::Error) {
      failure = v;
      return false;
    }
    if (!direct && v.kind() != Value::Kind::Number && v.kind() != Value::Kind::Boolean) return true;
    const Value b = choices::toBoolean(v);
    if (b.kind() != Value::Kind::Boolean) {
      failure = b;
      return false;
    }
    any = true;
    result = all ? (result && b.boolean()) : (result || b.boolean());
    return true;
  });
  if (failure) return *failure;
  // Example: AND over a range holding only text and empty cells gives #VALUE!.
  if (!any) return error(ErrorValue::Value);
  return Value::ofBoolean(result);
}

Value notFunction(const Value& v) {
  const Value b = choices::toBoolean(v);
  if (b.kind() != Value::Kind::Boolean) return b;
  return Value::ofBoolean(!b.boolean());
}

Value round(const Value& number, const Value& digits) {
  const Value n = choices::toNumber(number);
  if (n.kind() != Value::Kind::Number) return n;
  const Value d = choices::toNumber(digits);
  if (d.kind() != Value::Kind::Number) return d;
  // Places are truncated towards zero; beyond a double's range nothing changes or all is lost.
  const double places = std::trunc(std::max(-400.0, std::min(400.0, d.number())));
  return numberResult(roundDecimal(n.number(), static_cast<int>(places)));
}

// ---- COUNTIF ------------------------------------------------------------------------------

// * any run of characters, ? one, ~ takes the next literally; without regard to case.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
  // Matching is greedy with backtracking. starP and starT remember where the last * began in the
  // pattern and the text. On a mismatch, that * takes one more character and matching resumes.
  // Example: "a*c" against "abcbc" first matches the c at index 2, leaves "bc" over, and then
  // stretches the star to the final c.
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
      // A ~ at the pattern's end has nothing to escape, so it matches a literal ~. "~*" and "~?"
      // match the characters * and ?.
      const bool escaped = pattern[p] == '~' && p + 1 < pattern.size();
      const char want = escaped ? pattern[p + 1] : pattern[p];
      if ((!escaped && want == '?') || upperAscii(want) == upperAscii(text[t])) {
        p += escaped ? 2 : 1;
        ++t;
        continue;
      }
    }
    // A mismatch with no earlier * to stretch means no match.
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

// A non-text criterion such as the number 5 is an Equal test on that value. Empty text, or an
// operator alone, leaves the operand Empty.
Criterion readCriterion(const Value& c) {
  Criterion criterion;
  if (c.kind() != Value::Kind::Text) {
    criterion.operand = c;
    return criterion;
  }
  std::string_view t = c.text();
  // Two-character operators come before their one-character prefixes, so "<=5" is not read as "<"
  // with operand "=5".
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
  // typedValue turns "5" into a number, so "=5" counts the number 5 but not the text "5".
  // Wildcards count only for = and <>: "<a*" compares with the text "a*" literally.
  criterion.operand = typedValue(t);
  if (criterion.operand.kind() == Value::Kind::Text) {
    criterion.pattern = (criterion.op == Expr::Op::Equal || criterion.op == Expr::Op::NotEqual) &&
                        t.find_first_of("*?~") != std::string_view::npos;
  }
  return criterion;
}

bool matches(const Criterion& c, const Value& cell) {
  const bool equality = c.op == Expr::Op::Equal || c.op == Expr::Op::NotEqual;
  bool equal = false;
  if (c.operand.kind() == Value::Kind::Empty) {
    // "<5"-style tests against an Empty operand count nothing. "<>" counts every non-empty cell.
    if (!equality) return false;
    equal = cell.kind() == Value::Kind::Empty;
  } else if (cell.kind() != c.operand.kind()) {
    // Only "<>" counts a cell of another kind.
    return c.op == Expr::Op::NotEqual;
  } else if (cell.kind() == Value::Kind::Error) {
    // Errors match only by = or <> with the same error.
    if (!equality) return false;
    equal = cell.error() == c.operand.error();
  } else if (c.pattern) {
    equal = wildcardMatch(c.operand.text(), cell.text());
  } else {
    // Ordering tests and plain text equality go through compareValues, so text compares without
    // regard to case.
    return holds(c.op, compareValues(cell, c.operand));
  }
  return c.op == Expr::Op::Equal ? equal : !equal;
}

Value countIf(const Value& range, const Value& criterion, Workbook& book) {
  // The range must be a reference; an array or a single value gives #VALUE!.
  if (range.kind() != Value::Kind::Reference) return error(ErrorValue::Value);
  Value single = criterion;
  if (single.kind() == Value::Kind::Reference) {
    const Area a = single.area();
    // A criterion given as a reference uses only its top-left cell.
    single = book.cellValue(a.sheet, a.firstRow, a.firstColumn);
  } else if (single.kind() == Value::Kind::Array) {
    // An empty array gives an Empty criterion, which counts empty cells.
    single = single.elements().empty() ? Value{} : single.elements().front();
  }
  const Criterion c = readCriterion(single);
  double n = 0;
  forEachElement({range}, book, [&](const Value& v, bool) {
    if (matches(c, v)) ++n;
    return true;
  });
  return Value::ofNumber(n);
}

// The two functions that evaluate only the arguments their result needs.
Value ifFunction(LazyArguments& args) {
  // Only the condition is evaluated first. A condition that does not coerce to a boolean is
  // returned as it is, and neither branch is evaluated.
  const Value condition = choices::toBoolean(args.single(args.evaluate(0)));
  if (condition.kind() != Value::Kind::Boolean) return condition;
  const std::size_t branch = condition.boolean() ? 1 : 2;
  // A false condition with no third argument gives FALSE: IF(0,1) gives FALSE.
  if (branch >= args.count()) return Value::ofBoolean(false);
  return args.evaluate(branch);
}

Value ifError(LazyArguments& args) {
  Value first = args.evaluate(0);
  // A range passes whole (SUM(IFERROR(A1:D1,0))); only a single value can be an error.
  const Area a = first.area();
  const bool range = first.kind() == Value::Kind::Reference &&
                     (a.firstRow != a.lastRow || a.firstColumn != a.lastColumn);
  // The second argument is evaluated only when the first is an error. Otherwise the first comes
  // back as evaluated, so a one-cell reference stays a reference.
  if (!range && args.single(first).kind() == Value::Kind::Error) return args.evaluate(1);
  return first;
}

using Args = const std::vector<Value>&;

// One row per function. TRUE() and FALSE() are how a spreadsheet may write a typed truth value
// in a file's formula.
constexpr std::array<SheetFunction, 15> functions{{
    {"TEXT", ArgumentStyle::Single, 2, 2, [](Args a, Workbook&) { return text(a[0], a[1]); }},
    {"VALUE", ArgumentStyle::Single, 1, 1, [](Args a, Workbook&) { return value(a[0]); }},
    {"SUM", ArgumentStyle::Ranges, 1, 255, &sum},
    {"MIN", ArgumentStyle::Ranges, 1, 255,
     [](Args a, Workbook& book) { return extreme(a, book, false); }},
    {"MAX", ArgumentStyle::Ranges, 1, 255,
     [](Args a, Workbook& book) { return extreme(a, book, true); }},
    {"COUNT", ArgumentStyle::Ranges, 1, 255, &count},
    {"ROUND", ArgumentStyle::Single, 2, 2, [](Args a, Workbook&) { return round(a[0], a[1]); }},
    {"IF", ArgumentStyle::Lazy, 2, 3, nullptr, &ifFunction},
    {"IFERROR", ArgumentStyle::Lazy, 2, 2, nullptr, &ifError},
    {"AND", ArgumentStyle::Ranges, 1, 255,
     [](Args a, Workbook& book) { return logical(a, book, true); }},
    {"OR", ArgumentStyle::Ranges, 1, 255,
     [](Args a, Workbook& book) { return logical(a, book, false); }},
    {"NOT", ArgumentStyle::Single, 1, 1, [](Args a, Workbook&) { return notFunction(a[0]); }},
    {"COUNTIF", ArgumentStyle::Ranges, 2, 2,
     [](Args a, Workbook& book) { return countIf(a[0], a[1], book); }},
    {"TRUE", ArgumentStyle::Single, 0, 0, [](Args, Workbook&) { return Value::ofBoolean(true); }},
    {"FALSE", ArgumentStyle::Single, 0, 0,
     [](Args, Workbook&) { return Value::ofBoolean(false); }},
}};

}  // namespace

// A linear search without regard to case. Its result is the row's position in the table, and an
// unknown name gives -1.
int sheetFunctionIndex(std::string_view name) {
  for (std::size_t i = 0; i < functions.size(); ++i) {
    if (equalsIgnoringCase(name, functions[i].name)) return static_cast<int>(i);
  }
  return -1;
}

// .at throws std::out_of_range for -1, which the cast makes huge, and for any index past the
// table's end.
const SheetFunction& sheetFunction(int index) {
  return functions.at(static_cast<std::size_t>(index));
}

}  // namespace host
