// Every function of the sheet's library against LibreOffice Calc on random arguments of every
// kind: one book per category (a block of cells of every kind, then one formula a row), written
// with our xlsx writer, computed by LibreOffice headless (one run per category, saved as CSV) and
// by our engine from the same file, every result compared.
//
// How results compare: LibreOffice writes 15 significant digits of a number, so ours, rounded to
// 15 significant digits, must read the same, give or take one unit in the fifteenth digit (two
// doubles a bit apart can round apart there when the rest lies near a half); texts byte for byte;
// truth values and errors by name. Where LibreOffice gives an error of its own (Err:502, an
// invalid argument) ours must be #NUM! or #VALUE!, the spreadsheet's errors for that case; any
// other Err: code only asks for an error. The differences where we follow the spreadsheet and not
// LibreOffice are the table `known` below, each a row of host/core/host_choices.h; only those are
// let through. RAND and RANDBETWEEN draw their own numbers: the functions tests hold them.
#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cctype>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli/books.h"
#include "host/core/book_data.h"
#include "host/core/typed_entry.h"
#include "host/files/book_files.h"
#include "host/functions/function_library.h"
#include "tests/support/host_values.h"
#include "tests/support/libreoffice.h"

namespace {

namespace fs = std::filesystem;
using host::CellData;
using host::ErrorValue;
using host::Value;

// A function and the slots of its arguments: required, then optional ones (a random number of
// them). Slot letters:
//   n number  d digits  k count or position  C a character code  t text  w a short text to find
//   b truth value  v any single value  e an error or any value  x any value or a range
//   r a range or a value  R a range  S a range of the case's one shape  c a criterion
//   s a SUBTOTAL function number  q a cell of the blocks
// Dates and times:
//   D a date (a serial, text naming one, a cell of dates)  Y M K DATE's year, month and day
//   h TIME's hours, minutes or seconds  W a WEEKDAY or WEEKNUM type  N months on  u a DATEDIF unit
//   T a date or time as text  H holidays  E a weekend  j working days on  B a YEARFRAC basis
// Lookups (the sorted blocks P1:R6 and S1:S6 beside the others):
//   L a value to look up  X a table  o a sorted table  z a row or column  a a sorted column of
//   the case's length  l the results beside it  V a descending column  F exact match (0)
//   G approximate match (1 or 2)  f -1  p a position  i CHOOSE's index  O a move  1 one
//   I a reference as text  Q 0 or 1  A ADDRESS's kind  Z a sheet's name
struct Signature {
  std::string_view name;
  std::string_view required;
  std::string_view optional;
  bool prefixed = false;  // written _xlfn.NAME in the file, as the spreadsheet writes it
  std::size_t group = 1;  // optional arguments come in groups of this many
};

const Signature mathSignatures[] = {
    {"ABS", "n", ""},           {"INT", "n", ""},          {"TRUNC", "n", "d"},
    {"MOD", "nn", ""},          {"QUOTIENT", "nn", ""},    {"SIGN", "n", ""},
    {"ROUND", "nd", ""},        {"ROUNDUP", "nd", ""},     {"ROUNDDOWN", "nd", ""},
    {"MROUND", "nn", ""},       {"CEILING", "nn", ""},     {"FLOOR", "nn", ""},
    {"CEILING.MATH", "n", "nn", true},                     {"FLOOR.MATH", "n", "nn", true},
    {"EVEN", "n", ""},          {"ODD", "n", ""},          {"SQRT", "n", ""},
    {"POWER", "nn", ""},        {"EXP", "n", ""},          {"LN", "n", ""},
    {"LOG", "n", "n"},          {"LOG10", "n", ""},        {"PI", "", ""},
    {"PRODUCT", "r", "rr"},     {"SUMPRODUCT", "S", "SS"}, {"SUMSQ", "r", "rr"},
    {"FACT", "k", ""},          {"GCD", "r", "rr"},        {"LCM", "r", "rr"},
    {"SIN", "n", ""},           {"COS", "n", ""},          {"TAN", "n", ""},
    {"ASIN", "n", ""},          {"ACOS", "n", ""},         {"ATAN", "n", ""},
    {"ATAN2", "nn", ""},        {"RADIANS", "n", ""},      {"DEGREES", "n", ""},
};

const Signature aggregateSignatures[] = {
    {"SUM", "r", "rr"},      {"MIN", "r", "rr"},     {"MAX", "r", "rr"},    {"COUNT", "r", "rr"},
    {"COUNTA", "r", "rr"},   {"COUNTBLANK", "R", ""}, {"AVERAGE", "r", "rr"},
    {"AVERAGEA", "r", "rr"}, {"MEDIAN", "r", "rr"},  {"MODE", "r", "rr"},   {"LARGE", "rk", ""},
    {"SMALL", "rk", ""},     {"RANK", "qR", "n"},    {"STDEV", "r", "rr"},  {"STDEVP", "r", "rr"},
    {"VAR", "r", "rr"},      {"VARP", "r", "rr"},    {"SUBTOTAL", "sR", "R"},
};

const Signature criteriaSignatures[] = {
    {"COUNTIF", "Sc", ""},
    {"COUNTIFS", "Sc", "ScSc", false, 2},
    {"SUMIF", "Sc", "S"},
    {"SUMIFS", "SSc", "ScSc", false, 2},
    {"AVERAGEIF", "Sc", "S"},
    {"AVERAGEIFS", "SSc", "Sc", false, 2},
    {"MAXIFS", "SSc", "Sc", true, 2},
    {"MINIFS", "SSc", "Sc", true, 2},
};

const Signature logicalSignatures[] = {
    {"IF", "bv", "v"},         {"IFERROR", "ev", ""},      {"IFNA", "ev", "", true},
    {"IFS", "bv", "bvbv", true, 2}, {"SWITCH", "vvv", "vvv", true},
    {"AND", "r", "rr"},        {"OR", "r", "rr"},          {"XOR", "r", "rr", true},
    {"NOT", "b", ""},          {"ISBLANK", "x", ""},       {"ISERROR", "x", ""},
    {"ISERR", "x", ""},        {"ISNA", "x", ""},          {"ISNUMBER", "x", ""},
    {"ISTEXT", "x", ""},       {"ISNONTEXT", "x", ""},     {"ISLOGICAL", "x", ""},
    {"ISREF", "x", ""},        {"ISFORMULA", "q", "", true}, {"ISEVEN", "n", ""},
    {"ISODD", "n", ""},        {"N", "x", ""},             {"T", "x", ""},
    {"NA", "", ""},            {"ERROR.TYPE", "e", ""},    {"TYPE", "x", ""},
};

const Signature textSignatures[] = {
    {"LEFT", "t", "k"},          {"RIGHT", "t", "k"},         {"MID", "tkk", ""},
    {"LEN", "t", ""},            {"CONCATENATE", "t", "tt"},  {"CONCAT", "r", "rr", true},
    {"TEXTJOIN", "tbr", "r", true}, {"TRIM", "t", ""},        {"UPPER", "t", ""},
    {"LOWER", "t", ""},          {"PROPER", "t", ""},         {"FIND", "wt", "k"},
    {"SEARCH", "wt", "k"},       {"SUBSTITUTE", "tww", "k"},  {"REPLACE", "tkkt", ""},
    {"REPT", "tk", ""},          {"EXACT", "tt", ""},         {"CHAR", "C", ""},
    {"CODE", "t", ""},           {"CLEAN", "t", ""},          {"FIXED", "n", "db"},
    {"DOLLAR", "n", "d"},        {"VALUE", "v", ""},
};

const Signature datetimeSignatures[] = {
    {"DATE", "YMK", ""},          {"TIME", "hhh", ""},           {"YEAR", "D", ""},
    {"MONTH", "D", ""},           {"DAY", "D", ""},              {"HOUR", "D", ""},
    {"MINUTE", "D", ""},          {"SECOND", "D", ""},           {"WEEKDAY", "D", "W"},
    {"WEEKNUM", "D", "W"},        {"ISOWEEKNUM", "D", "", true}, {"EDATE", "DN", ""},
    {"EOMONTH", "DN", ""},        {"DATEDIF", "DDu", ""},        {"DAYS", "DD", "", true},
    {"DATEVALUE", "T", ""},       {"TIMEVALUE", "T", ""},        {"NETWORKDAYS", "DD", "H"},
    {"NETWORKDAYS.INTL", "DD", "EH"},                      {"WORKDAY", "Dj", "H"},
    {"WORKDAY.INTL", "Dj", "EH"},                          {"YEARFRAC", "DD", "B"},
};

// XLOOKUP and XMATCH are newer than LibreOffice 7.4: the functions tests hold them.
const Signature lookupSignatures[] = {
    {"VLOOKUP", "LXpF", ""},  {"VLOOKUP", "Lop", "G"}, {"HLOOKUP", "LXpF", ""},
    {"LOOKUP", "La", "l"},    {"MATCH", "LzF", ""},    {"MATCH", "La", "G"},
    {"MATCH", "LVf", ""},     {"INDEX", "Xp", "p"},    {"CHOOSE", "iv", "vv"},
    {"OFFSET", "qOO", "11"},  {"INDIRECT", "I", "Q"},  {"ROW", "", "q"},
    {"COLUMN", "", "q"},      {"ROWS", "x", ""},       {"COLUMNS", "x", ""},
    {"ADDRESS", "pp", "AQZ"},
};

struct Category {
  std::string_view name;
  std::span<const Signature> signatures;
};

const Category categories[] = {
    {"math", mathSignatures},         {"aggregate", aggregateSignatures}, {"criteria", criteriaSignatures},
    {"logical", logicalSignatures},   {"text", textSignatures},           {"datetime", datetimeSignatures},
    {"lookup", lookupSignatures},
};

constexpr int casesPerFunction = 40;
constexpr std::int32_t firstCaseRow = 9;  // zero-based; the blocks fill rows 0 to 5

// The blocks: A1:F6 holds values of every kind and formulas, errors among them; H1:M6 numbers,
// texts and empty cells (LibreOffice counts a truth value in a range as a number, which would
// hide the rest of a case). Column G stays empty.
const std::vector<std::string_view> numberPool{
    "0",   "1",     "-1",      "2",      "3",     "7",      "-7",    "0.5",        "2.5",
    "-2.5", "0.1",  "0.3",     "12",     "100",   "1234.5678", "-0.001", "10000000000", "3.14159",
    "45",  "0.25",  "0.0000001", "9.99", "123456789", "-45.5", "6",    "1.5",        "-0.5"};
const std::vector<std::string_view> textPool{
    "apple", "Apple", "banana", "12", "-3.5", "a b  c", " lead", "Hello World", "\xC3\x84\xC3\x96\xC3\xBC",
    "x*y",   "TRUE",  "abc123", "wORLD of ALL", "an"};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  template <class T>
  const T& pick(const std::vector<T>& pool) {
    return pool[below(pool.size())];
  }

  std::string number() {
    if (chance(0.3)) {
      const auto whole = static_cast<int>(below(101)) - 50;
      if (chance(0.5)) return std::to_string(whole);
      return std::to_string(whole) + "." + std::to_string(below(100));
    }
    return std::string(pick(numberPool));
  }
  std::string textLiteral() {
    static const std::vector<std::string> pool{
        "\"abc\"",   "\"12\"",        "\"\"",    "\"Hello World\"", "\"  a  b \"",
        "\"\xC3\x84\xC3\x96\xC3\xBC stra\xC3\x9F" "e\"",  "\"-2.5\"",      "\"TRUE\"",
        "\"apple\"", "\"banana split\"", "\"o'neil mc\"", "\"a\"&CHAR(10)&\"b\"&CHAR(9)",
        "\"x\xF0\x9F\x98\x80y\"", "\"aaa\""};
    return pick(pool);
  }
  std::string cell(bool clean) {
    const char column = static_cast<char>((clean ? 'H' : 'A') + below(6));
    return std::string(1, column) + std::to_string(1 + below(6));
  }
  std::string emptyCell() { return "G" + std::to_string(1 + below(6)); }
  std::string truth() { return chance(0.5) ? "TRUE()" : "FALSE()"; }
  std::string errorLiteral() {
    // LibreOffice's own errors (SQRT(-1) is its Err:502) would not be the spreadsheet's.
    static const std::vector<std::string> pool{"NA()", "1/0", "\"a\"+1"};
    return pick(pool);
  }
  std::string range(bool clean) {
    const std::size_t rows = 1 + below(6);
    const std::size_t columns = 1 + below(3);
    return rangeOf(clean, rows, columns);
  }
  std::string rangeOf(bool clean, std::size_t rows, std::size_t columns) {
    const std::size_t top = below(7 - rows);
    const std::size_t left = below(7 - columns);
    const char first = static_cast<char>((clean ? 'H' : 'A') + left);
    return std::string(1, first) + std::to_string(top + 1) + ":" +
           std::string(1, static_cast<char>(first + columns - 1)) + std::to_string(top + rows);
  }
  std::string any() {
    switch (below(6)) {
      case 0: return number();
      case 1: return textLiteral();
      case 2: return truth();
      case 3: return errorLiteral();
      case 4: return cell(chance(0.5));
      default: return emptyCell();
    }
  }

  // One argument for a slot; `shape` is the case's one shape of ranges (rows, columns).
  std::string slot(char kind, std::pair<std::size_t, std::size_t> shape, bool shapeClean) {
    const double r = std::uniform_real_distribution<double>(0, 1)(rng_);
    switch (kind) {
      case 'n':
        if (r < 0.6) return number();
        if (r < 0.7) return "\"" + number() + "\"";
        if (r < 0.8) return cell(chance(0.5));
        return any();
      case 'd': {
        static const std::vector<std::string> pool{"-2", "-1", "0", "1", "2", "3", "0.5", "1.9", "-1.5", "10"};
        return r < 0.85 ? pick(pool) : any();
      }
      case 'k': {
        static const std::vector<std::string> pool{"0", "1", "2", "3", "4", "5", "7", "10", "1.5", "-1", "2.9"};
        return r < 0.85 ? pick(pool) : any();
      }
      case 'C': {
        static const std::vector<std::string> pool{"65", "97", "128", "150", "200", "255", "0", "256",
                                                   "10", "32", "66.9", "-1", "159", "129"};
        return r < 0.9 ? pick(pool) : any();
      }
      case 't':
        if (r < 0.6) return textLiteral();
        if (r < 0.75) return cell(chance(0.5));
        return any();
      case 'w': {
        static const std::vector<std::string> pool{"\"a\"", "\"b\"", "\"an\"", "\"l\"", "\"\"", "\"A\"",
                                                   "\"?a\"", "\"*n\"", "\"x\"", "\"~*\"", "\" \"", "\"ll\""};
        return r < 0.8 ? pick(pool) : any();
      }
      case 'b':
        if (r < 0.5) return truth();
        if (r < 0.7) return number();
        if (r < 0.8) return "\"TRUE\"";
        return any();
      case 'e':
        return r < 0.4 ? errorLiteral() : any();
      case 'x':
        return r < 0.15 ? range(chance(0.5)) : any();
      case 'v':
        return any();
      case 'r':
        if (r < 0.6) return range(chance(0.5));
        if (r < 0.75) return number();
        if (r < 0.85) return cell(chance(0.5));
        return any();
      case 'R':
        return range(chance(0.5));
      case 'S':
        return rangeOf(chance(0.5) ? shapeClean : !shapeClean, shape.first, shape.second);
      case 'c': {
        static const std::vector<std::string> pool{
            "\">2\"", "\"<=0\"", "\"apple\"", "\"a*\"", "\"?pple\"", "\"<>\"", "\"\"", "\"=12\"", "\"12\"",
            "3", "TRUE()", "\"<>apple\"", "\">=b\"", "0", "\"=\"", "\"<5\"", "\">-1\"", "2.5"};
        return r < 0.85 ? pick(pool) : cell(chance(0.5));
      }
      case 's': {
        static const std::vector<std::string> pool{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11",
                                                   "101", "104", "109", "111", "0", "12"};
        return pick(pool);
      }
      case 'q':
        return cell(chance(0.5));
      case 'D':
        return date(r);
      case 'Y': return pick(std::vector<std::string>{"2024", "1999", "2000", "1900", "2023", "0",
                                                     "1904", "9999", "10000", "-1", "2024.7", "\"2020\""});
      case 'M': return pick(std::vector<std::string>{"1", "2", "12", "13", "0", "-1", "25", "-13", "6.5", "\"3\""});
      case 'K': return pick(std::vector<std::string>{"1", "15", "28", "29", "30", "31", "0", "-1", "32", "100",
                                                     "-400", "\"10\""});
      case 'h': return pick(std::vector<std::string>{"0", "1", "12", "23", "24", "59", "60", "-1", "90",
                                                     "1000", "32767", "32768", "1.5"});
      case 'W': return pick(std::vector<std::string>{"1", "2", "3", "11", "12", "13", "14", "15", "16", "17",
                                                     "0", "4", "21", "2.5"});
      case 'N': return pick(std::vector<std::string>{"0", "1", "-1", "12", "-12", "25", "-25", "1.9", "-1.9", "120"});
      case 'u': return pick(std::vector<std::string>{"\"Y\"", "\"M\"", "\"D\"", "\"MD\"", "\"YM\"", "\"YD\"",
                                                     "\"ym\"", "\"X\""});
      case 'T': return r < 0.8 ? pick(std::vector<std::string>{
                                     "\"10:30\"", "\"6:45 PM\"", "\"2024-03-15 08:15\"", "\"3/15/2024 11:59 PM\"",
                                     "\"25:00\"", "\"noon\"", "\"2024-03-15\"", "\"3/15/2024\"", "\"2023-02-29\"",
                                     "\"12/31/2024\"", "\"2024/7/4\"", "\"0:00:30\"", "\"13/1/2024\""})
                               : any();
      case 'H':
        if (r < 0.5) return "O" + std::to_string(1 + below(3)) + ":O" + std::to_string(4 + below(3));
        if (r < 0.7) return "O" + std::to_string(1 + below(6));
        return date(std::uniform_real_distribution<double>(0, 1)(rng_));
      case 'E': return pick(std::vector<std::string>{"1", "2", "7", "11", "17", "\"0000011\"", "\"1000001\"",
                                                     "\"1111100\"", "8", "\"abc\"", "\"0000000\""});
      case 'j': return pick(std::vector<std::string>{"0", "1", "5", "-5", "10", "-10", "30", "250", "-250", "2.7"});
      case 'B': return pick(std::vector<std::string>{"0", "1", "2", "3", "4", "5", "-1", "1.5"});
      case 'L':
        if (r < 0.8)
          return pick(std::vector<std::string>{"1", "3", "4", "5", "9", "10", "0", "100", "\"banana\"",
                                               "\"BANANA\"", "\"b*\"", "\"?pple\"", "\"zzz\"", "\"cherry\"",
                                               "\"apple\"", "2.5"});
        return cell(chance(0.5));
      case 'X':
        return r < 0.3 ? sortedTable() : range(chance(0.5));
      case 'o':
        return sortedTable();
      case 'z':
        if (r < 0.3) return std::string(chance(0.5) ? "P" : "Q") + "1:" + (chance(0.5) ? "P" : "Q") + "6";
        return chance(0.5) ? rangeOf(chance(0.5), shape.first, 1) : rangeOf(chance(0.5), 1, shape.second);
      case 'a': {
        const std::string column = chance(0.5) ? "P" : "Q";
        return column + "1:" + column + std::to_string(shape.first);
      }
      case 'l':
        return "R1:R" + std::to_string(shape.first);
      case 'V':
        return "S" + std::to_string(1 + below(2)) + ":S" + std::to_string(3 + below(4));
      case 'F': return "0";
      case 'G': return chance(0.5) ? "1" : "2";
      case 'f': return "-1";
      case 'p': return pick(std::vector<std::string>{"1", "2", "3", "4", "6", "7", "-1", "1.5"});
      case 'i': return pick(std::vector<std::string>{"1", "2", "3", "4", "0", "2.9", "-1"});
      case 'O': return pick(std::vector<std::string>{"-1", "0", "1", "2", "3", "-7", "70000"});
      case '1': return "1";
      case 'I':
        return pick(std::vector<std::string>{"\"A1\"", "\"H2\"", "\"$C$3\"", "\"garbage\"", "\"Cases!D4\"",
                                             "\"'Cases'!B5\"", "\"R2C3\"", "\"R1C1\"", "\"\"", "\"ZZZ99999\"",
                                             "\"Nowhere!A1\"", "\"P\"&2", "\"A1:\""});
      case 'Q': return chance(0.5) ? "0" : "1";
      case 'A': return pick(std::vector<std::string>{"1", "2", "3", "4", "5", "0"});
      case 'Z': return pick(std::vector<std::string>{"\"Sheet1\"", "\"my sheet\"", "\"O'Neil\"", "\"x\""});
      default:
        return any();
    }
  }

  // A date: mostly a serial day of 2024 (where the holidays lie) or another after February
  // 1900, a third with a time of day; text naming one; a cell of dates; else something else.
  std::string date(double r) {
    if (r < 0.55) {
      const std::size_t day = chance(0.5) ? 45292 + below(366) : 61 + below(60000);
      static const std::vector<std::string> times{".25", ".5", ".75", ".1", ".99999", ".333", ".0416666666666667"};
      return std::to_string(day) + (chance(0.35) ? pick(times) : "");
    }
    if (r < 0.65) {
      return pick(std::vector<std::string>{"\"2024-03-15\"", "\"3/15/2024\"", "\"15-Mar-2024\"",
                                           "\"March 5, 2023\"", "\"2024/02/29\"", "\"2023-02-29\"",
                                           "\"12/31/99\"", "\"1/1/30\"", "\"2024-01-05 14:30\""});
    }
    if (r < 0.75) return "O" + std::to_string(1 + below(6));
    if (r < 0.85) return "DATE(2024," + std::to_string(1 + below(12)) + "," + std::to_string(1 + below(31)) + ")";
    switch (below(4)) {
      case 0: return textLiteral();
      case 1: return errorLiteral();
      case 2: return emptyCell();
      default: return "\"" + std::to_string(61 + below(60000)) + "\"";  // a serial as text
    }
  }

  std::string sortedTable() {
    static const std::vector<std::string> pool{"P1:R6", "P1:R4", "P2:R6", "Q1:R6", "P1:Q6", "P1:P6"};
    return pick(pool);
  }

  std::string formula(const Signature& signature) {
    const std::pair<std::size_t, std::size_t> shape{1 + below(6), 1 + below(3)};
    const bool clean = chance(0.5);
    std::string args;
    const std::size_t optional =
        signature.optional.empty() ? 0 : below(signature.optional.size() / signature.group + 1) * signature.group;
    std::size_t written = 0;
    auto add = [&](char kind, bool mayOmit) {
      if (written++ > 0) args += ',';
      if (mayOmit && chance(0.05)) return;  // an omitted argument
      args += slot(kind, shape, clean);
    };
    for (char k : signature.required) add(k, written > 0);
    for (std::size_t i = 0; i < optional; ++i) add(signature.optional[i], true);
    return std::string(signature.prefixed ? "_xlfn." : "") + std::string(signature.name) + "(" + args + ")";
  }

  std::vector<CellData> blocks() {
    std::vector<CellData> cells;
    for (std::int32_t row = 0; row < 6; ++row) {
      for (std::int32_t column = 0; column < 13; ++column) {
        if (column == 6) continue;
        const bool clean = column > 6;
        CellData c;
        c.row = row;
        c.column = column;
        const double r = std::uniform_real_distribution<double>(0, 1)(rng_);
        if (r < 0.45) {
          c.value = Value::ofNumber(std::stod(number()));
        } else if (r < 0.65) {
          c.value = Value::ofText(std::string(pick(textPool)));
        } else if (r < 0.72 && clean) {
          c.value = Value::ofNumber(static_cast<double>(below(10)));
        } else if (r < 0.72) {
          c.value = Value::ofBoolean(chance(0.5));
        } else if (r < 0.85) {
          continue;  // empty
        } else if (clean) {
          c.value = Value::ofNumber(static_cast<double>(below(10)));
        } else {
          // Errors are formulas: LibreOffice reads an error written as a constant as text.
          static const std::vector<std::string> formulas{"\"\"",  "2*3",    "\"x\"&\"y\"", "1=1",
                                                         "-0.5",  "NA()",   "1/0",       "\"a\"+1"};
          c.isFormula = true;
          c.formula = pick(formulas);
          c.value = Value::ofError(ErrorValue::NA);  // LibreOffice recalculates a stored error
        }
        cells.push_back(std::move(c));
      }
    }
    // Fixed, drawing nothing: dates of 2024 in O1:O6, a table sorted by its first column and by
    // its second in P1:R6 (results in R), numbers sorted descending in S1:S6.
    const std::vector<std::vector<Value>> fixed{
        {Value::ofNumber(45292), Value::ofNumber(1), Value::ofText("apple"), Value::ofText("one"), Value::ofNumber(50)},
        {Value::ofNumber(45337), Value::ofNumber(3), Value::ofText("banana"), Value::ofNumber(3.5), Value::ofNumber(40)},
        {Value::ofNumber(45352), Value::ofNumber(4), Value::ofText("Cherry"), Value::ofText("four"), Value::ofNumber(30)},
        {Value::ofNumber(45366), Value::ofNumber(5), Value::ofText("date"), Value{}, Value::ofNumber(20)},
        {Value::ofNumber(45383), Value::ofNumber(9), Value::ofText("fig"), Value::ofNumber(-9), Value::ofNumber(10)},
        {Value::ofNumber(45474), Value::ofNumber(12), Value::ofText("grape"), Value::ofText("twelve"), Value::ofNumber(0)},
    };
    for (std::int32_t row = 0; row < 6; ++row) {
      for (std::int32_t k = 0; k < 5; ++k) {
        const Value& v = fixed[static_cast<std::size_t>(row)][static_cast<std::size_t>(k)];
        if (v.kind() == Value::Kind::Empty) continue;
        CellData c;
        c.row = row;
        c.column = 14 + k;
        c.value = v;
        cells.push_back(std::move(c));
      }
    }
    std::sort(cells.begin(), cells.end(), [](const CellData& x, const CellData& y) {
      return x.row != y.row ? x.row < y.row : x.column < y.column;
    });
    return cells;
  }

 private:
  std::mt19937 rng_;
};

struct Case {
  std::string function;
  std::string formula;
  bool truthInRange = false;  // a range it names holds a truth value (a typed one or 1=1)
  bool truth = false;         // it reads a truth value anywhere (written, in a cell, in a range)
  bool trueText = false;      // it reads the text "TRUE" or "FALSE" (written or in a cell)
  bool tiny = false;          // it reads a number below 0.0001 (written or in a cell)
  bool astral = false;        // it reads a character beyond U+FFFF
};

// What the cases need to know of the blocks: 'b' a truth value, 'T' the text TRUE or FALSE, 'e' a
// number below 0.0001.
using Grid = std::map<std::pair<int, int>, char>;

Grid gridOf(const std::vector<CellData>& cells) {
  Grid grid;
  for (const CellData& c : cells) {
    if (c.value.kind() == Value::Kind::Boolean || c.formula == "1=1") grid[{c.row, c.column}] = 'b';
    if (c.value.kind() == Value::Kind::Text && (c.value.text() == "TRUE" || c.value.text() == "FALSE"))
      grid[{c.row, c.column}] = 'T';
    if (c.value.kind() == Value::Kind::Number && c.value.number() != 0 &&
        std::fabs(c.value.number()) < 0.0001)
      grid[{c.row, c.column}] = 'e';
  }
  return grid;
}

void touch(Case& c, const Grid& grid) {
  const std::string& f = c.formula;
  c.trueText = f.find("\"TRUE\"") != std::string::npos;
  c.truth = f.find("TRUE()") != std::string::npos || f.find("FALSE()") != std::string::npos;
  c.tiny = f.find("0.0000001") != std::string::npos;
  c.astral = f.find('\xF0') != std::string::npos;
  auto cellAt = [&](std::size_t i) -> std::optional<std::pair<int, int>> {
    if (i + 1 >= f.size() || f[i] < 'A' || f[i] > 'M' || f[i + 1] < '1' || f[i + 1] > '6')
      return std::nullopt;
    if (i > 0 && (std::isalnum(static_cast<unsigned char>(f[i - 1])) || f[i - 1] == '.'))
      return std::nullopt;
    if (i + 2 < f.size() && (std::isalnum(static_cast<unsigned char>(f[i + 2])) || f[i + 2] == '('))
      return std::nullopt;
    return std::pair<int, int>{f[i + 1] - '1', f[i] - 'A'};
  };
  bool quoted = false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '"') quoted = !quoted;
    if (quoted) continue;
    const auto first = cellAt(i);
    if (!first) continue;
    auto last = first;
    if (i + 2 < f.size() && f[i + 2] == ':') last = cellAt(i + 3);
    if (!last) last = first;
    const bool single = first == last;
    for (int r = first->first; r <= last->first; ++r) {
      for (int k = first->second; k <= last->second; ++k) {
        const auto found = grid.find({r, k});
        if (found == grid.end()) continue;
        if (found->second == 'b') {
          c.truth = true;
          c.truthInRange = c.truthInRange || !single;
        }
        if (found->second == 'T') c.trueText = true;
        if (found->second == 'e') c.tiny = true;
      }
    }
    i += single ? 1 : 4;
  }
}

// A result as both sides show it: kind n(umber), t(ext), b(oolean), e(rror).
struct Shown {
  char kind = 't';
  std::string text;
  double number = 0;
};

Shown ours(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Number:
      return {'n', host::formatNumber(v.number()), v.number()};
    case Value::Kind::Boolean:
      return {'b', v.boolean() ? "TRUE" : "FALSE", 0};
    case Value::Kind::Error:
      return {'e', std::string(host::errorText(v.error())), 0};
    case Value::Kind::Text:
      return {'t', v.text(), 0};
    default:
      return {'t', support::describe(v), 0};
  }
}

Shown theirs(const std::pair<std::string, bool>& field) {
  const auto& [text, quoted] = field;
  if (quoted) {
    if (text.rfind("Err:", 0) == 0 || host::errorFromText(text)) return {'e', text, 0};
    return {'t', text, 0};
  }
  if (text == "TRUE" || text == "FALSE") return {'b', text, 0};
  double n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return {'?', text, 0};
  return {'n', text, n};
}

// Ours on the 15 significant digits LibreOffice writes (and at most the 20 decimals it writes
// without an exponent), within one unit of the last.
bool sameNumber(double mine, double theirs, std::string_view text) {
  if (mine == theirs) return true;
  char buffer[40];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, mine, std::chars_format::scientific, 14);
  double kept = 0;
  std::from_chars(buffer, written.ptr, kept);
  if (kept == theirs) return true;
  double unit = std::pow(10.0, std::floor(std::log10(std::fabs(theirs == 0 ? kept : theirs))) - 14);
  const std::size_t point = text.find('.');
  if (point != std::string_view::npos && text.find('E') == std::string_view::npos &&
      text.size() - point - 1 >= 20)
    unit = std::max(unit, 1e-20);
  return std::fabs(kept - theirs) <= unit * 1.5;
}

bool same(const Shown& mine, const Shown& theirs) {
  if (theirs.kind == 'e' && mine.kind == 'e') {
    if (theirs.text == "Err:502") return mine.text == "#NUM!" || mine.text == "#VALUE!";
    if (theirs.text.rfind("Err:", 0) == 0) return true;
    return mine.text == theirs.text;
  }
  if (mine.kind != theirs.kind) return false;
  if (mine.kind == 'n') return sameNumber(mine.number, theirs.number, theirs.text);
  return mine.text == theirs.text;
}

// Where we follow the spreadsheet's published behaviour and LibreOffice does not: each one a row
// of host/core/host_choices.h, keyed by the functions it touches. `explains` says whether a
// mismatch is that difference (from what the case reads, or the two results).
using Explains = bool (*)(const Case& c, const Shown& mine, const Shown& theirs);
struct KnownDifference {
  std::vector<std::string_view> functions;  // empty: every function
  std::string_view choice;
  Explains explains;
};

bool isError(const Shown& s, std::string_view name) {
  return s.kind == 'e' && s.text == name;
}

const std::vector<KnownDifference>& known() {
  static const std::vector<std::string_view> overRanges{
      "SUM", "MIN", "MAX", "COUNT", "COUNTA", "AVERAGE", "AVERAGEA", "MEDIAN", "MODE", "LARGE",
      "SMALL", "RANK", "STDEV", "STDEVP", "VAR", "VARP", "SUBTOTAL", "PRODUCT", "SUMSQ",
      "SUMPRODUCT", "GCD", "LCM", "AND", "OR", "XOR", "CONCAT", "TEXTJOIN", "COUNTIF",
      "COUNTIFS", "SUMIF", "SUMIFS", "AVERAGEIF", "AVERAGEIFS", "MAXIFS", "MINIFS"};
  static const std::vector<std::string_view> criteria{"COUNTIF", "COUNTIFS", "SUMIF", "SUMIFS",
                                                      "AVERAGEIF", "AVERAGEIFS", "MAXIFS", "MINIFS"};
  static const std::vector<std::string_view> dates{
      "DATE", "TIME", "YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND", "WEEKDAY", "WEEKNUM",
      "ISOWEEKNUM", "EDATE", "EOMONTH", "DATEDIF", "DAYS", "DATEVALUE", "TIMEVALUE", "NETWORKDAYS",
      "NETWORKDAYS.INTL", "WORKDAY", "WORKDAY.INTL", "YEARFRAC"};
  static const std::vector<std::string_view> approximate{"LOOKUP", "MATCH", "VLOOKUP"};
  static const std::vector<std::string_view> references{"INDEX", "OFFSET", "INDIRECT", "CHOOSE"};
  static const std::vector<KnownDifference> table{
      {{}, "a truth value is no number (LibreOffice's are 1 and 0)",
       [](const Case& c, const Shown&, const Shown&) { return c.truth; }},
      {{}, "the text TRUE or FALSE is no number",
       [](const Case& c, const Shown&, const Shown&) { return c.trueText; }},
      {{}, "a number as text in the General format (1E-07)",
       [](const Case& c, const Shown&, const Shown&) { return c.tiny; }},
      {{}, "an argument left empty between commas is 0, FALSE or \"\", not the default",
       [](const Case& c, const Shown&, const Shown&) {
         return c.formula.find(",)") != std::string::npos ||
                c.formula.find(",,") != std::string::npos;
       }},
      {{"LEN", "LEFT", "RIGHT", "MID", "FIND", "SEARCH", "REPLACE"},
       "text counted in UTF-16 units", [](const Case& c, const Shown&, const Shown&) { return c.astral; }},
      {{"UPPER", "PROPER"}, "\xC3\x9F has no upper case",
       [](const Case& c, const Shown&, const Shown&) {
         return c.formula.find("\xC3\x9F") != std::string::npos;
       }},
      {{"CHAR"}, "CHAR reads code page 1252; 0 is #VALUE!",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return theirs.text == "\xEF\xBF\xBD" ||
                (isError(mine, "#VALUE!") && theirs.text == std::string(1, '\0'));
       }},
      {{"CODE"}, "CODE gives code page 1252; empty text is #VALUE!",
       [](const Case& c, const Shown& mine, const Shown& theirs) {
         const bool ascii = std::all_of(c.formula.begin(), c.formula.end(),
                                        [](char k) { return static_cast<unsigned char>(k) < 0x80; });
         return !ascii || (isError(mine, "#VALUE!") && theirs.kind == 'n' && theirs.number == 0);
       }},
      {{"DOLLAR"}, "DOLLAR shows a negative amount in parentheses",
       [](const Case&, const Shown& mine, const Shown&) { return mine.text.rfind("($", 0) == 0; }},
      {{}, "of several errors, the first in the order of the arguments and cells",
       [](const Case& c, const Shown& mine, const Shown& theirs) {
         return mine.kind == 'e' && theirs.kind == 'e' &&
                c.formula.find_first_of(",:") != std::string::npos;
       }},
      {overRanges, "text that reads as a number, written as an argument, counts",
       [](const Case& c, const Shown& mine, const Shown& theirs) {
         return mine.kind == 'n' && theirs.text == "Err:504" &&
                c.formula.find('"') != std::string::npos;
       }},
      {{"GCD", "LCM"}, "GCD and LCM take no text in a range, and an empty cell as 0",
       [](const Case& c, const Shown&, const Shown&) { return c.formula.find(':') != std::string::npos; }},
      {{"SUMPRODUCT"}, "SUMPRODUCT gives the first error among its arrays",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return mine.kind == 'e' && theirs.kind == 'n';
       }},
      {criteria, "a criterion that is a number matches numbers only, not text that reads as one",
       [](const Case& c, const Shown&, const Shown&) {
         return c.formula.find("12\"") != std::string::npos || c.formula.find("-3.5") != std::string::npos;
       }},
      {{"NOT", "IF", "IFS", "AND", "OR", "XOR", "TEXTJOIN", "FIXED"},
       "text that reads as a number is no truth value",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return isError(mine, "#VALUE!") && theirs.kind != 'e';
       }},
      {{"RANK"}, "RANK of a number the range does not hold is #N/A",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return isError(mine, "#N/A") && theirs.kind == 'n';
       }},
      {{"FIXED", "DOLLAR"}, "places truncated toward zero",
       [](const Case& c, const Shown&, const Shown&) {
         return c.formula.find(",-1.5") != std::string::npos;
       }},
      {{"MEDIAN", "MODE", "LARGE", "SMALL", "RANK"},
       "no number to take, or k out of range: #NUM! (MODE, RANK: #N/A)",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return (isError(mine, "#NUM!") || isError(mine, "#N/A")) && isError(theirs, "#VALUE!");
       }},
      {{"QUOTIENT", "FLOOR", "MROUND"}, "a zero divisor: #DIV/0! (MROUND: 0)",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return (isError(mine, "#DIV/0!") || (mine.kind == 'n' && mine.number == 0)) &&
                theirs.text == "Err:502";
       }},
      {{"MROUND"}, "MROUND of a number and a multiple of different signs is #NUM!",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return isError(mine, "#NUM!") && theirs.kind == 'n';
       }},
      {{"POWER"}, "a result below the smallest double is 0",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return mine.kind == 'n' && mine.number == 0 && isError(theirs, "#NUM!");
       }},
      {{"ISEVEN", "ISODD"}, "ISEVEN and ISODD take text that reads as a number",
       [](const Case&, const Shown&, const Shown& theirs) { return theirs.text == "Err:504"; }},
      {{"FIND", "SEARCH"}, "empty text is found where the search starts",
       [](const Case& c, const Shown& mine, const Shown& theirs) {
         const std::size_t open = c.formula.find('(');
         return mine.kind == 'n' && isError(theirs, "#VALUE!") &&
                (c.formula.compare(open, 4, "(\"\",") == 0 || c.formula.compare(open, 2, "(G") == 0);
       }},
      {{"TYPE"}, "TYPE of a range of several cells is 64",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return mine.kind == 'n' && mine.number == 64 && isError(theirs, "#VALUE!");
       }},
      {dates, "the 1900 calendar has day 0 and February 29, 1900 (LibreOffice's serials before "
              "March 1900 are a day apart)",
       [](const Case& c, const Shown& mine, const Shown& theirs) {
         static const std::regex early(R"((^|[^A-Z0-9.])(G[1-6]|"12"|"-?[0-9.]+"|0|-?[0-9]?[0-9](\.[0-9]+)?)[,)])");
         return (mine.kind == 'n' && mine.number < 61) || (theirs.kind == 'n' && theirs.number < 61) ||
                std::regex_search(c.formula.substr(c.formula.find('(')), early);
       }},
      {dates, "a date before day 0 or after 9999-12-31 is #NUM!",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return isError(mine, "#NUM!") && theirs.kind == 'n';
       }},
      {{"DATE"}, "a year 0 to 1899 counts from 1900 (LibreOffice reads two digits in its 1930 to 2029 window)",
       [](const Case& c, const Shown&, const Shown&) {
         const double year = std::atof(c.formula.c_str() + c.formula.find('(') + 1);
         return year < 1900;
       }},
      {{"TIME"}, "TIME truncates each part; a part past 32767 is #NUM!",
       [](const Case& c, const Shown&, const Shown&) {
         return c.formula.find(".5") != std::string::npos || c.formula.find("32768") != std::string::npos;
       }},
      {dates, "a date as text YYYY/MM/DD", [](const Case& c, const Shown&, const Shown&) {
         return c.formula.find("\"2024/") != std::string::npos;
       }},
      {{"DATEDIF"}, "DATEDIF's MD counts from the start's day in the month before the end's",
       [](const Case& c, const Shown&, const Shown&) {
         return c.formula.find("\"MD\"") != std::string::npos;
       }},
      {{"TIMEVALUE"}, "TIMEVALUE of a date alone is 0; a time to the nearest of its seconds",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return (mine.kind == 'n' && mine.number == 0) ||
                (mine.kind == 'n' && theirs.kind == 'n' && std::fabs(mine.number - theirs.number) < 1e-8);
       }},
      {{"VLOOKUP", "HLOOKUP", "LOOKUP", "INDEX", "OFFSET", "INDIRECT", "CHOOSE"},
       "an empty cell found shows 0", [](const Case&, const Shown& mine, const Shown& theirs) {
         return mine.kind == 'n' && mine.number == 0 && theirs.text.empty();
       }},
      {{}, "a truth value a cell holds is no number (LibreOffice's are 1 and 0)",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return mine.kind == 'b' && theirs.kind == 'n' && theirs.text == (mine.text == "TRUE" ? "1" : "0");
       }},
      {approximate, "an approximate match takes no wildcards",
       [](const Case& c, const Shown&, const Shown&) {
         return c.formula.find_first_of("*?") != std::string::npos && c.formula.find(",0)") == std::string::npos;
       }},
      {references, "a range where one value is wanted shows its top-left cell (no implicit intersection yet)",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return mine.kind != 'e' && isError(theirs, "#VALUE!");
       }},
      {{"OFFSET", "INDIRECT"}, "a reference past row 65,536 or column IV is #REF!",
       [](const Case& c, const Shown& mine, const Shown&) {
         return isError(mine, "#REF!") && c.formula.find("70000") != std::string::npos;
       }},
      {{"VLOOKUP", "HLOOKUP", "INDEX"}, "an index past the range is #REF!",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return isError(mine, "#REF!") && theirs.text == "Err:502";
       }},
      {{"ROWS", "COLUMNS"}, "ROWS and COLUMNS of a single value are 1",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return mine.kind == 'n' && mine.number == 1 && theirs.text == "Err:504";
       }},
      {{"ADDRESS"}, "ADDRESS writes a sheet's name with !, and its kind is 1 to 4",
       [](const Case& c, const Shown& mine, const Shown& theirs) {
         return (mine.text.find('!') != std::string::npos && theirs.text.find('.') != std::string::npos) ||
                (isError(mine, "#VALUE!") && std::regex_search(c.formula, std::regex(",[5-9][,)]")));
       }},
      {criteria, "an error as criterion picks the cells holding it",
       [](const Case&, const Shown& mine, const Shown& theirs) {
         return mine.kind == 'n' && theirs.kind == 'e';
       }},
  };
  return table;
}

bool explained(const Case& c, const Shown& mine, const Shown& theirs) {
  for (const KnownDifference& k : known()) {
    const bool mine_ = k.functions.empty() ||
                       std::find(k.functions.begin(), k.functions.end(), c.function) != k.functions.end();
    if (mine_ && k.explains(c, mine, theirs)) return true;
  }
  return false;
}

fs::path scratch() {
  const fs::path dir = fs::path(TALLYHAND_SCRATCH) /
                       testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class AgainstLibreOffice : public testing::TestWithParam<Category> {};

TEST_P(AgainstLibreOffice, EveryResultAsLibreOfficeComputesIt) {
  if (!support::onPath("soffice")) {
    GTEST_SKIP() << "soffice is not installed: LibreOffice Calc (Debian libreoffice-calc-nogui, "
                    "which ./tallyhand test installs) proves the functions";
  }
  const Category& category = GetParam();
  // Seeded by the category's name: the same cases on every run.
  Generator generate(static_cast<std::uint32_t>(std::hash<std::string_view>{}(category.name)));
  host::SheetData sheet{"Cases", generate.blocks(), {}};
  const Grid grid = gridOf(sheet.cells);
  std::vector<Case> cases;
  for (const Signature& signature : category.signatures) {
    ASSERT_GE(host::sheetFunctionIndex(signature.name), 0) << signature.name;
    for (int i = 0; i < casesPerFunction; ++i) {
      CellData c;
      c.row = firstCaseRow + static_cast<std::int32_t>(cases.size());
      c.isFormula = true;
      c.formula = generate.formula(signature);
      c.value = Value::ofError(ErrorValue::NA);  // LibreOffice recalculates a stored error
      // A number format of its own: LibreOffice's CSV shows a date or time a formula gives in
      // its automatic date format unless the cell has one.
      c.format = 1;
      cases.push_back({std::string(signature.name), c.formula});
      touch(cases.back(), grid);
      sheet.cells.push_back(std::move(c));
    }
  }
  sheet.rows = firstCaseRow + static_cast<std::int32_t>(cases.size());
  sheet.columns = 19;
  const fs::path dir = scratch();
  const fs::path book = dir / (std::string(category.name) + ".xlsx");
  host::writeXlsx(book.string(), 1, {"General", "0.00"}, [&](std::size_t) { return sheet; }, false);

  ASSERT_EQ(support::libreOfficeConvert(
                {book}, dir / "out",
                "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,true,true,false,false,false",
                dir / "profile"),
            0);
  const auto rows = support::readLibreOfficeCsv(
      readFile(dir / "out" / (std::string(category.name) + ".csv")));
  host::Workbook ourBook = host::readBook(book.string());

  std::map<std::string, int> mismatches;
  std::map<std::string, int> let;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::size_t row = static_cast<std::size_t>(firstCaseRow) + i;
    ASSERT_LT(row, rows.size());
    ASSERT_FALSE(rows[row].empty());
    const Shown lo = theirs(rows[row][0]);
    const Shown mine = ours(ourBook.cellValue(static_cast<std::int32_t>(row), 0));
    if (same(mine, lo)) continue;
    const Case& c = cases[i];
    if (explained(c, mine, lo)) {
      ++let[c.function];
      continue;
    }
    ++mismatches[c.function];
    ADD_FAILURE() << "=" << c.formula << ": ours " << mine.kind << " " << mine.text
                  << ", LibreOffice " << lo.kind << " " << lo.text;
  }
  for (const auto& [function, n] : let)
    std::cout << function << ": " << n << " known difference(s) let through\n";
  for (const auto& [function, n] : mismatches)
    std::cout << function << ": " << n << " of " << casesPerFunction << " differ\n";
}

INSTANTIATE_TEST_SUITE_P(Categories, AgainstLibreOffice, testing::ValuesIn(categories),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
