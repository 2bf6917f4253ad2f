// The library's index of names and its one dispatcher.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/core/host_choices.h"
#include "host/core/typed_entry.h"
#include "host/functions/categories.h"
#include "host/functions/function_library.h"

namespace host {

namespace {

struct Library {
  std::vector<SheetFunction> rows;
  std::vector<std::pair<std::string, int>> byName;  // upper-case names, sorted

  Library() {
    for (auto category : {categories::math(), categories::aggregate(), categories::criteria(),
                          categories::logical(), categories::info(), categories::text(),
                          categories::datetime(), categories::lookup()}) {
      rows.insert(rows.end(), category.begin(), category.end());
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::string name(rows[i].name);
      for (char& c : name) c = upperAscii(c);
      byName.emplace_back(std::move(name), static_cast<int>(i));
    }
    std::sort(byName.begin(), byName.end());
  }
};

const Library& library() {
  static const Library kept;
  return kept;
}

}  // namespace

namespace categories {

std::mt19937_64& sheetRandom() {
  static std::mt19937_64 source = [] {
    const char* seed = std::getenv("TALLYHAND_RANDOM_SEED");
    std::uint64_t n = 0;
    if (seed == nullptr ||
        std::from_chars(seed, seed + std::strlen(seed), n).ec != std::errc()) {
      std::random_device entropy;
      n = (std::uint64_t{entropy()} << 32) | entropy();
    }
    return std::mt19937_64(n);
  }();
  return source;
}

}  // namespace categories

void seedSheetRandom(std::uint64_t seed) {
  categories::sheetRandom().seed(seed);
}

int sheetFunctionIndex(std::string_view name) {
  // An xlsx file writes the functions newer than its format with a prefix (_xlfn.IFS), an ods
  // file the spreadsheet's own functions that OpenFormula lacks (COM.MICROSOFT.IFS).
  for (std::string_view prefix : {"_xlfn.", "_xlws.", "COM.MICROSOFT."}) {
    if (name.size() > prefix.size() && equalsIgnoringCase(name.substr(0, prefix.size()), prefix))
      name.remove_prefix(prefix.size());
  }
  std::string upper(name);
  for (char& c : upper) c = upperAscii(c);
  const auto& byName = library().byName;
  const auto found = std::lower_bound(byName.begin(), byName.end(), upper,
                                      [](const auto& row, const std::string& n) { return row.first < n; });
  return found != byName.end() && found->first == upper ? found->second : -1;
}

const SheetFunction& sheetFunction(int index) {
  return library().rows.at(static_cast<std::size_t>(index));
}

namespace {

bool wantsOneValue(char kind) { return kind != kinds::range && kind != kinds::lazy; }

// The arguments converted by their kinds, the first error, then the body.
Value convertAndCall(const SheetFunction& f, FunctionContext& context, std::vector<Value>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    Value& a = args[i];
    switch (f.kindOf(i)) {
      case kinds::number:
        a = choices::toNumber(context.single(std::move(a)));
        break;
      case kinds::truth:
        a = choices::toBoolean(context.single(std::move(a)));
        break;
      case kinds::text:
        a = choices::toText(context.single(std::move(a)));
        break;
      case kinds::single:
        a = context.single(std::move(a));
        break;
      default:  // a range or a lazy argument, as it is
        continue;
    }
    if (a.kind() == Value::Kind::Error && !(f.flags & TakesErrors)) return a;
  }
  return f.body(Arguments(args), context);
}

// Where one value is wanted, an array (and in an array formula a range) calls the function once
// per element; the results make an array of the size the arguments meet in. In a plain formula
// a range still meets the formula's cell.
bool perElement(const Value& v, FunctionContext& context) {
  if (v.kind() == Value::Kind::Array) return true;
  return v.kind() == Value::Kind::Reference && isMany(v) && context.inArray();
}

Value callPerElement(const SheetFunction& f, FunctionContext& context, std::vector<Value>& args) {
  ArraySize size;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!wantsOneValue(f.kindOf(i))) continue;
    if (context.inArray()) args[i] = context.arrayOf(std::move(args[i]));
    size.take(args[i]);
  }
  std::vector<Value> one(args.size());
  return arrayFrom(size, [&](std::int32_t row, std::int32_t column) {
    for (std::size_t i = 0; i < args.size(); ++i)
      one[i] = wantsOneValue(f.kindOf(i)) ? elementAt(args[i], row, column) : args[i];
    return elementAt(context.arrayOf(convertAndCall(f, context, one)), row, column);
  });
}

}  // namespace

Value callSheetFunction(const SheetFunction& f, FunctionContext& context,
                        std::vector<Value>& args) {
  const std::size_t count = context.count();
  if (count < f.minArgs || count > f.maxArgs) return Value::ofError(ErrorValue::Value);
  // Every argument is evaluated before any is converted, as the sheet's calls always were.
  args.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    args[i] = f.kindOf(i) == kinds::lazy ? Value{} : context.evaluate(i);
  for (std::size_t i = 0; i < count; ++i) {
    if (wantsOneValue(f.kindOf(i)) && perElement(args[i], context))
      return callPerElement(f, context, args);
  }
  return convertAndCall(f, context, args);
}

}  // namespace host
