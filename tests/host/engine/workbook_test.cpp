#include "host/cli/books.h"
#include "host/core/book_data.h"
#include "host/files/csv.h"
#include "host/engine/workbook.h"

#include <gtest/gtest.h>

#include "host/core/book_data.h"
#include "host/files/csv.h"
#include "host/formula/formula.h"
#include "host/core/typed_entry.h"
#include "tests/support/sheets.h"
#include "tests/support/throws.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

namespace {

using host::Argument;
using host::ErrorValue;
using host::Value;
using host::Workbook;

// One line per value, so a table can state what it expects in a word.
std::string describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Empty:
      return "empty";
    case Value::Kind::Number:
      return "num " + host::formatNumber(v.number());
    case Value::Kind::Text:
      return "text " + v.text();
    case Value::Kind::Boolean:
      return v.boolean() ? "bool TRUE" : "bool FALSE";
    case Value::Kind::Error:
      return "err " + std::to_string(static_cast<int>(v.error()));
    case Value::Kind::Reference: {
      const host::Area a = v.area();
      return "ref " + std::to_string(a.firstRow) + ":" + std::to_string(a.lastRow) + "," +
             std::to_string(a.firstColumn) + ":" + std::to_string(a.lastColumn) +
             (a.sheet != 0 ? " on " + std::to_string(a.sheet) : "");
    }
    case Value::Kind::Array:
      return "array " + std::to_string(v.rows()) + "x" + std::to_string(v.columns());
    case Value::Kind::Areas: {
      std::string text = "areas";
      for (const Value& a : v.elements()) text += " " + describe(a);
      return text;
    }
  }
  return "?";
}

// A block's values as Workbook::forEachValue hands them, "|" after each.
std::string describeBlock(Workbook& book, const host::Area& block) {
  std::string text;
  book.forEachValue(block, [&](const Value& v) { text += describe(v) + "|"; });
  return text;
}

// Functions a test sheet can call. DESCRIBE spells out its arguments; FIRST hands back its first
// argument (a reference stays one); READ reads the top-left cell of its reference, READAT(n)
// reads An; NOTHING returns empty; PAIR returns a 2 x 1 array; READALL describes every cell of a
// block read whole, its corners and sheet given as zero-based numbers (a block no dependency walk
// sees).
class FakeFunctions : public host::Functions {
 public:
  std::int32_t find(std::string_view name) const override {
    const std::string* found = lookup(name);
    return found == nullptr ? -1 : static_cast<std::int32_t>(found - std::begin(names));
  }
  std::uint64_t version() const override { return 1; }

  Value call(std::int32_t id, const std::vector<Argument>& args, Workbook& book) override {
    std::string key = names[id];
    ++calls[key];
    if (key == "DESCRIBE") {
      std::string text;
      for (const auto& a : args) {
        if (!text.empty()) text += '|';
        switch (a.kind) {
          case Argument::Kind::Omitted:
            text += "omitted";
            break;
          case Argument::Kind::Reference:
            text += describe(Value::ofReference(a.area));
            break;
          case Argument::Kind::Literal:
            text += describe(a.value);
            break;
        }
      }
      return Value::ofText(text);
    }
    if (key == "FIRST") {
      if (args.empty()) return Value::ofError(ErrorValue::Value);
      return args[0].kind == Argument::Kind::Reference ? Value::ofReference(args[0].area)
                                                       : args[0].value;
    }
    if (key == "READ") {
      if (args.size() != 1 || args[0].kind != Argument::Kind::Reference) {
        return Value::ofError(ErrorValue::Value);
      }
      return book.cellValue(args[0].area.sheet, args[0].area.firstRow, args[0].area.firstColumn);
    }
    if (key == "READAT") {  // READAT(n): A<n>, a reference no formula shows
      if (args.size() != 1 || args[0].value.kind() != Value::Kind::Number) {
        return Value::ofError(ErrorValue::Value);
      }
      return book.cellValue(static_cast<std::int32_t>(args[0].value.number()) - 1, 0);
    }
    if (key == "PAIR") {
      return Value::ofArray(2, 1, {Value::ofText("top"), Value::ofNumber(2)});
    }
    if (key == "READALL") {  // READALL(first row, last row, first column, last column, sheet)
      std::int32_t n[5] = {};
      if (args.size() != 5) return Value::ofError(ErrorValue::Value);
      for (std::size_t i = 0; i < 5; ++i) n[i] = static_cast<std::int32_t>(args[i].value.number());
      return Value::ofText(describeBlock(book, {n[0], n[1], n[2], n[3], n[4]}));
    }
    return Value{};  // NOTHING
  }

  std::map<std::string, int> calls;

 private:
  static inline const std::string names[] = {"DESCRIBE", "FIRST", "READ",   "READAT",
                                              "NOTHING",  "PAIR",  "READALL"};
  static const std::string* lookup(std::string_view name) {
    for (const auto& n : names) {
      if (host::equalsIgnoringCase(n, name)) return &n;
    }
    return nullptr;
  }
};

class WorkbookTest : public ::testing::Test {
 protected:
  Workbook load(std::string_view csv) {
    Workbook book = host::csvBook(csv, "book.csv");
    book.setFunctions(&functions_);
    return book;
  }
  // The value of A1 in a sheet whose first row is `csv`.
  std::string valueOf(std::string_view csv) {
    Workbook book = load(csv);
    return describe(book.cellValue(0, 0));
  }
  // The value of `formula` in A1 above the rows of `data` (which starts with a line break).
  std::string valueOf(const char* formula, const std::string& data) {
    std::string field = "\"";
    for (const char* p = formula; *p != '\0'; ++p) {
      field += *p;
      if (*p == '"') field += '"';
    }
    return valueOf(field + "\"" + data);
  }

  FakeFunctions functions_;
};

TEST_F(WorkbookTest, FieldsAreEnteredAsTyped) {
  struct Case {
    const char* typed;
    std::string expected;
  };
  const Case cases[] = {
      {"", "empty"},
      {"12", "num 12"},
      {"-1.5e3", "num -1500"},
      {"+4", "num 4"},
      {".5", "num 0.5"},
      {"5.", "num 5"},
      {"2E-2", "num 0.02"},
      {"-0", "num 0"},
      {"1e", "text 1e"},
      {"12abc", "text 12abc"},
      {" 12", "text  12"},
      {"1e400", "text 1e400"},
      {"8:00", "num " + host::formatNumber(28800.0 / 86400)},
      {"30:10", "num " + host::formatNumber(108600.0 / 86400)},
      {"7:05:09", "num " + host::formatNumber(25509.0 / 86400)},
      {"8:5", "num " + host::formatNumber(29100.0 / 86400)},
      {"8:60", "text 8:60"},
      {"8:00:60", "text 8:00:60"},
      {"8:00:", "text 8:00:"},
      {"-8:00", "text -8:00"},
      {"6:30 PM", "num " + host::formatNumber(66600.0 / 86400)},
      {"12:05am", "num " + host::formatNumber(300.0 / 86400)},
      {"7 p", "num " + host::formatNumber(68400.0 / 86400)},
      {"13:00 PM", "text 13:00 PM"},
      {"PM", "text PM"},
      {"8:00:01.5", "num " + host::formatNumber(28801.5 / 86400)},
      {"8:00.5", "text 8:00.5"},
      {"12.5%", "num 0.125"},
      {"%", "text %"},
      {"TRUE", "bool TRUE"},
      {"fAlSe", "bool FALSE"},
      {"#N/A", "err 42"},
      {"#div/0!", "err 7"},
      {"#NULL!", "err 0"},
      {"#NAME", "text #NAME"},
      {"'12", "text 12"},
      {"'", "text "},
      {"'=1", "text =1"},
      {"hello", "text hello"},
  };
  for (const auto& c : cases) {
    std::string csv = std::string("\"") + c.typed + "\"";
    EXPECT_EQ(valueOf(csv), c.expected) << c.typed;
  }
}

TEST_F(WorkbookTest, TimeIsOneDivision) {
  // h*3600+m*60+s over 86400 in one step, not hours/24 + minutes/1440 (which rounds differently).
  Workbook book = load("17:47:13");
  EXPECT_EQ(book.cellValue(0, 0).number(), (17.0 * 3600 + 47 * 60 + 13) / 86400);
}

TEST_F(WorkbookTest, FormulasEvaluate) {
  struct Case {
    const char* formula;  // in B1; A1 holds 7, A2 "x", B2 empty
    std::string expected;
  };
  const Case cases[] = {
      {"=1", "num 1"},
      {"=-2.5", "num -2.5"},
      {"=-.5e1", "num -5"},
      {"=\"a\"\"b\"", "text a\"b"},
      {"=\"\"", "text "},
      {"=TRUE", "bool TRUE"},
      {"=false", "bool FALSE"},
      {"=#N/A", "err 42"},
      {"=#num!", "err 36"},
      {"=A1", "num 7"},
      {"=$A$1", "num 7"},
      {"=a$2", "text x"},
      {"=A1:A2", "num 7"},
      {"=B2", "num 0"},
      {"=Z99", "num 0"},
      {"=FOO", "err 29"},
      {"=UNKNOWN(1)", "err 29"},
      {"=XFE1", "err 29"},
      {"=A1048577", "err 29"},
      {"=describe(1,,A1:B2,\"x\",A1:A1)", "text num 1|omitted|ref 0:1,0:1|text x|ref 0:0,0:0"},
      {"=DESCRIBE()", "text "},
      {"=DESCRIBE(,)", "text omitted|omitted"},
      {"=DESCRIBE(1,)", "text num 1|omitted"},
      {"=DESCRIBE( -3 , \"a b\" ,TRUE )", "text num -3|text a b|bool TRUE"},
      {"=DESCRIBE($B$2:A1)", "text ref 0:1,0:1"},
      {"=DESCRIBE(IV65536)", "text ref 65535:65535,255:255"},
      {"=DESCRIBE(XFD1048576)", "text ref 1048575:1048575,16383:16383"},
      {"=DESCRIBE(FIRST(A1:B2))", "text ref 0:1,0:1"},
      {"=DESCRIBE(FIRST(#REF!))", "text err 23"},
      {"=DESCRIBE(NOTHING())", "text empty"},
      {"=DESCRIBE(UNKNOWN())", "text err 29"},
      {"=FIRST(A2)", "text x"},
      {"=NOTHING()", "num 0"},
      {"=PAIR()", "text top"},
  };
  for (const auto& c : cases) {
    // Quotes inside the formula are doubled for the CSV field.
    std::string field;
    for (const char* p = c.formula; *p != '\0'; ++p) {
      field += *p;
      if (*p == '"') field += '"';
    }
    Workbook book = load("7,\"" + field + "\"\nx,\n");
    EXPECT_EQ(describe(book.cellValue(0, 1)), c.expected) << c.formula;
  }
}

TEST_F(WorkbookTest, FormulaThatDoesNotParseNamesFileRowAndColumn) {
  const char* formulas[] = {"=",   "=1 2",    "=F(1", "=\"abc", "=#FOO",  "=-",
                            "=1+", "=F(1;2)", "=A1:", "=$F(1)", "=F(1)(", "=2*/3",
                            "=(1", "=A1:FOO", "=F(,", "=1)",    "=1<>",   "=()",
                            "=A:A1", "=1:A", "=A:", "=3:", "=$A:B$",
                            "={1,2;3}", "={}", "={A1}", "={1", "={-\"a\"}", "=1;2",
                            "={1,2}}"};
  for (const char* f : formulas) {
    std::string field;
    for (const char* p = f; *p != '\0'; ++p) {
      field += *p;
      if (*p == '"') field += '"';
    }
    const auto e = support::caught<host::InputError>(
        [&] { host::csvBook("1\n2,\"" + field + "\"\n", "dir/book.csv"); });
    ASSERT_TRUE(e) << f;
    EXPECT_NE(std::string(e->what()).find("dir/book.csv: row 2, column 2 (B2)"), std::string::npos)
        << e->what();
  }
}

// The formula language on a small sheet: row 2 holds a number, text, TRUE, #N/A, an empty cell,
// a typed time and a formula's text "7"; rows 3 and 4 are a block of numbers, text and a gap.
TEST_F(WorkbookTest, OperatorsAndSheetFunctions) {
  const std::string data = "\n,3,abc,TRUE,#N/A,,8:00,\"=\"\"7\"\"\"\n1,2,3,4\n-2,10,x,\n";
  struct Case {
    const char* formula;
    std::string expected;
  };
  const Case cases[] = {
      // precedence and grouping
      {"=1+2*3", "num 7"},
      {"=(1+2)*3", "num 9"},
      {"=2^3^2", "num 64"},
      {"=-2^2", "num 4"},
      {"=-(2^2)", "num -4"},
      {"=2^-1", "num 0.5"},
      {"=10-2-3", "num 5"},
      {"=12/2/3", "num 2"},
      {"=2*-3", "num -6"},
      {"=0*-1", "num 0"},
      {"=-0", "num 0"},
      {"=-F2", "num 0"},
      {"=--A3", "num 1"},
      {"=- B2", "num -3"},
      {"=50%", "num 0.5"},
      {"=B2%", "num 0.03"},
      {"=200%*3", "num 6"},
      {"=1+2&3", "text 33"},
      {"=1&2=12", "bool FALSE"},
      {"=1<2=TRUE", "bool TRUE"},
      // conversions of operands
      {"=\"a\"&TRUE&1.5&F2", "text aTRUE1.5"},
      {"=1/3&\"\"", "text 0.333333333333333"},
      {"=B2*\"2\"", "num 6"},
      {"=G2*24", "num 8"},
      {"=H2+1", "num 8"},
      {"=D2+1", "num 2"},
      {"=F2+1", "num 1"},
      // errors: the left operand's first
      {"=C2+1", "err 15"},
      {"=E2+1", "err 42"},
      {"=C2+E2", "err 15"},
      {"=E2+C2", "err 42"},
      {"=-C2", "err 15"},
      {"=A3:B3+1", "num 2"},  // meets the formula's column
      {"=B3:C4+1", "err 15"},
      {"=1/0", "err 7"},
      {"=0^0", "err 36"},
      {"=(-8)^(1/3)", "err 36"},
      {"=0^-1", "err 7"},
      {"=IFERROR(10^400,\"big\")", "text big"},
      // comparisons: numbers before text before truth values, text without case
      {"=\"abc\"=\"ABC\"", "bool TRUE"},
      {"=\"a\"<\"b\"", "bool TRUE"},
      {"=2<\"1\"", "bool TRUE"},
      {"=\"z\"<TRUE", "bool TRUE"},
      {"=F2=0", "bool TRUE"},
      {"=F2=\"\"", "bool TRUE"},
      {"=F2=FALSE", "bool TRUE"},
      {"=B2<>3", "bool FALSE"},
      {"=B2>=3", "bool TRUE"},
      {"=1<=E2", "err 42"},
      // SUM, MIN, MAX, COUNT: ranges give numbers only, direct arguments are converted
      {"=SUM(A3:D4)", "num 18"},
      {"=sum(1,\"2\",TRUE,)", "num 4"},
      {"=SUM(B2:D2)", "num 3"},
      {"=SUM(B2:E2)", "err 42"},
      {"=SUM(\"x\")", "err 15"},
      {"=MIN(A3:D4)", "num -2"},
      {"=MIN(A3:D3,-5)", "num -5"},
      {"=MAX(A3:D4)", "num 10"},
      {"=MAX(C2:D2)", "num 0"},
      {"=MAX(1,E2)", "err 42"},
      {"=COUNT(A3:D4)", "num 6"},
      {"=COUNT(B2:H2)", "num 2"},
      {"=COUNT(1,\"2\",\"x\",TRUE,#N/A)", "num 3"},
      // ROUND: half away from zero on the kept digits; places truncated
      {"=ROUND(2.675,2)", "num 2.68"},
      {"=ROUND(-2.5,0)", "num -3"},
      {"=ROUND(1234.5,-2)", "num 1200"},
      {"=ROUND(1.25,1.9)", "num 1.3"},
      {"=ROUND(C2,1)", "err 15"},
      {"=ROUND(1)", "err 15"},
      // IF and IFERROR evaluate only what they return
      {"=IF(B2>2,\"big\",\"small\")", "text big"},
      {"=IF(0,1)", "bool FALSE"},
      {"=IF(1,,2)", "num 0"},
      {"=IF(TRUE,1,1/0)", "num 1"},
      {"=IF(FALSE(),1,TRUE())", "bool TRUE"},
      {"=TRUE(1)", "err 15"},
      {"=IF(\"x\",1,2)", "err 15"},
      {"=IF(E2,1,2)", "err 42"},
      {"=IFERROR(1/0,\"none\")", "text none"},
      {"=IFERROR(B2,0)", "num 3"},
      {"=IFERROR(C2+1,-1)", "num -1"},
      {"=SUM(IFERROR(A3:D3,0))", "num 10"},
      {"=IFERROR(1)", "err 15"},
      // AND, OR, NOT
      {"=AND(TRUE,1,B2)", "bool TRUE"},
      {"=AND(A3:D4)", "bool TRUE"},
      {"=AND(TRUE,0)", "bool FALSE"},
      {"=OR(FALSE,0,\"TRUE\")", "bool TRUE"},
      {"=OR(C4:D4)", "err 15"},
      {"=AND(\"x\")", "err 15"},
      {"=OR(1,E2)", "err 42"},
      {"=NOT(0)", "bool TRUE"},
      {"=NOT(B2)", "bool FALSE"},
      {"=NOT(\"x\")", "err 15"},
      {"=NOT()", "err 15"},
      // COUNTIF: criteria with comparisons, wildcards, empty cells and errors
      {"=COUNTIF(A3:D4,\">2\")", "num 3"},
      {"=COUNTIF(A3:D4,2)", "num 1"},
      {"=COUNTIF(A3:D4,\"<>2\")", "num 7"},
      {"=COUNTIF(A3:D4,\"X*\")", "num 1"},
      {"=COUNTIF(A3:D4,\"\")", "num 1"},
      {"=COUNTIF(B2:H2,E2)", "num 1"},
      {"=COUNTIF(B2:H2,TRUE)", "num 1"},
      {"=COUNTIF(1,1)", "err 15"},
      // blanks and line breaks between the pieces of a formula; error literals anywhere
      {"= 1 +\n2", "num 3"},
      {"=SUM(\r\n  A3:D4 ,\t1\n)", "num 19"},
      {"=IF(B2>2,\n  \"big\",\n  \"small\")", "text big"},
      {"=SUM (1,2)", "num 3"},
      {"=IFERROR(#DIV/0!,\"none\")", "text none"},
      {"=IF(TRUE,#null!,1)", "err 0"},
      {"=#N/A&\"x\"", "err 42"},
      {"=Elsewhere!#REF!", "err 23"},
      {"='Punch log'!#REF!+1", "err 23"},
      {"=SUM(1,Gone!#REF!)", "err 23"},
      // names the sheet does not know
      {"=NOSUCH(1)", "err 29"},
      {"=nosuch+1", "err 29"},
  };
  for (const Case& c : cases) EXPECT_EQ(valueOf(c.formula, data), c.expected) << c.formula;
}

// COUNTIF's criterion with each comparison, against a row of every kind of cell: B2:F2 numbers
// (-1, 0, 2, 2.5, 3), G2:J2 texts (a, B, b and the formula text "2"), K2 empty, L2:M2 errors,
// N2:O2 truth values; P2 holds a criterion as text.
TEST_F(WorkbookTest, CountIfWithEveryComparison) {
  const std::string data =
      "\n,-1,0,2,2.5,3,a,B,b,\"=\"\"2\"\"\",,#N/A,#DIV/0!,TRUE,FALSE,>=2\n";
  struct Case {
    const char* criterion;
    int count;
  };
  const Case cases[] = {
      // numbers: only number cells take part, the text "2" is no 2
      {"\">=2\"", 3},  {"\">=2.5\"", 2}, {"\">=-1\"", 5}, {"\">=0\"", 4},  {"\">=3\"", 1},
      {"\">=4\"", 0},  {"\">2\"", 2},    {"\">-1\"", 4},  {"\"<=2\"", 3},  {"\"<=-1\"", 1},
      {"\"<2\"", 2},   {"\"<-1\"", 0},   {"\"=2\"", 1},   {"\"2\"", 1},    {"2", 1},
      {"2.5", 1},      {"\"=0\"", 1},    {"0", 1},        {"\"<>2\"", 13}, {"\"<>0\"", 13},
      {"P2", 3},
      // texts, without regard to case
      {"\">=b\"", 2},  {"\">=B\"", 2},   {"\">b\"", 0},   {"\">=a\"", 3},  {"\">a\"", 2},
      {"\"<=b\"", 4},  {"\"<b\"", 2},    {"\"<a\"", 1},   {"\"=b\"", 2},   {"\"b\"", 2},
      {"\"<>b\"", 12}, {"\"<>a\"", 13},
      // wildcards only where the criterion asks for equality
      {"\"b*\"", 2},   {"\"?\"", 4},     {"\"<>?\"", 10}, {"\">=b*\"", 0}, {"\"<b*\"", 4},
      // empty: "" and "=" count empty cells, "<>" every other, an order nothing
      {"\"\"", 1},     {"\"=\"", 1},     {"\"<>\"", 13},  {"\">=\"", 0},   {"\"<=\"", 0},
      {"\"<\"", 0},    {"\">\"", 0},
      // errors: equal or not, never in order
      {"\"#N/A\"", 1}, {"\"=#DIV/0!\"", 1}, {"L2", 1},     {"\"<>#N/A\"", 13},
      {"\">=#N/A\"", 0}, {"\"<=#N/A\"", 0},
      // truth values, FALSE before TRUE
      {"TRUE", 1},     {"\"TRUE\"", 1},  {"\">=FALSE\"", 2}, {"\">FALSE\"", 1}, {"\"<=TRUE\"", 2},
      {"\"<TRUE\"", 1}, {"\"<=FALSE\"", 1}, {"\"<>FALSE\"", 13},
  };
  for (const Case& c : cases) {
    const std::string formula = std::string("=COUNTIF(B2:O2,") + c.criterion + ")";
    EXPECT_EQ(valueOf(formula.c_str(), data), "num " + std::to_string(c.count)) << formula;
  }
}

// A function over ranges meets two different errors: the first in row order is its result (and
// COUNTIF's criterion is its range's top-left cell). B2:C3 holds #DIV/0! at C2 and #N/A at B3,
// so reading by columns would meet #N/A first; D2:F2 holds #VALUE!, 5, #NULL!; G2:I2 #VALUE! twice
// and #NULL!.
TEST_F(WorkbookTest, TheFirstErrorInRowOrderIsTheResult) {
  const std::string data =
      "\n,1,#DIV/0!,#VALUE!,5,#NULL!,#VALUE!,#VALUE!,#NULL!\n,#N/A,2,#REF!\n";
  const std::string div0 = "err 7", value = "err 15", ref = "err 23";
  const std::pair<const char*, std::string> cases[] = {
      {"=SUM(B2:C3)", div0},           {"=SUM(D2:F2)", value},
      {"=SUM(B2:D3)", div0},           {"=SUM(D2:F2,B2:C3)", value},
      {"=SUM(B2:C3,D2:F2)", div0},     {"=SUM(1,B2:C3)", div0},
      {"=SUM(C3:D3,D2:F2)", ref},      {"=MIN(B2:C3)", div0},
      {"=MIN(D2:F2)", value},          {"=MIN(E2,D3:F3,D2:F2)", ref},
      {"=MAX(B2:C3)", div0},           {"=MAX(D2:F2)", value},
      {"=AND(B2:C3)", div0},           {"=AND(D2:F2)", value},
      {"=AND(TRUE,D2:F2,B2:C3)", value}, {"=OR(B2:C3)", div0},
      {"=OR(D2:F2)", value},           {"=OR(FALSE,B2:C3,D2:F2)", div0},
      {"=COUNTIF(G2:I2,D2:F2)", "num 2"}, {"=COUNTIF(G2:I2,F2:I2)", "num 1"},
      {"=COUNTIF(B2:I3,C2:D3)", "num 1"}, {"=COUNT(B2:F3)", "num 3"},
      // operators: the left operand's error
      {"=C2+D2", div0},                {"=D2+C2", value},
      {"=C2<D2", div0},                {"=D2>=C2", value},
      {"=C2&D2", div0},                {"=D3&C2", ref},
  };
  for (const auto& [formula, expected] : cases) EXPECT_EQ(valueOf(formula, data), expected) << formula;
}

// Whole columns and rows span 65,536 rows or 256 columns; cells past the sheet's extent are
// empty. The formula stands in E5, outside what it reads.
TEST_F(WorkbookTest, WholeColumnsAndRows) {
  const std::string data = "1,2,x\n3,,4\nTRUE,5,\n\n,,,,";
  struct Case {
    const char* formula;
    std::string expected;
  };
  const Case cases[] = {
      {"=SUM(A:A)", "num 4"},
      {"=SUM($A:$C)", "num 15"},
      {"=SUM(b:B,2:2)", "num 14"},
      {"=SUM($1:1)", "num 3"},
      {"=COUNT(A:D)", "num 5"},
      {"=MAX(C:C)", "num 4"},
      {"=MIN(3:4)", "num 5"},
      {"=COUNTIF(D:D,\"\")", "num 1048576"},
      {"=COUNTIF(A:B,\"\")", "num 2097147"},
      {"=COUNTIF(A:C,\">2\")", "num 3"},
      {"=AND(A:A)", "bool TRUE"},
      {"=DESCRIBE(C:A,$2:1)", "text ref 0:1048575,0:2|ref 0:1,0:16383"},
      {"=SUM(A:A)+1:1", "num 4"},
      {"=SUM(A:A)+1:2", "err 15"},
  };
  for (const Case& c : cases) {
    std::string field = "\"";
    for (const char* p = c.formula; *p != '\0'; ++p) {
      field += *p;
      if (*p == '"') field += '"';
    }
    Workbook book = load(data + field + "\"\n");
    EXPECT_EQ(describe(book.cellValue(4, 4)), c.expected) << c.formula;
  }
}

// A range where one value is wanted meets the formula's own row or column; the space between two
// references is their intersection; array constants are arrays.
TEST_F(WorkbookTest, IntersectionsAndArrays) {
  const std::string data = "10,20,30\n1\n2\n3\n";
  struct Case {
    std::int32_t row;  // where the formula stands, zero-based
    std::int32_t column;
    const char* formula;
    std::string expected;
  };
  const Case cases[] = {
      // implicit intersection
      {2, 4, "=A1:A4*2", "num 4"},
      {3, 4, "=A:A+1", "num 4"},
      {2, 4, "=+A1:A4", "num 2"},
      {8, 4, "=+A1:A4", "err 15"},
      {5, 1, "=+A1:C1", "num 20"},
      {5, 3, "=+A1:C1", "err 15"},
      {1, 4, "=+A1:B4", "err 15"},
      {2, 4, "=A1:A4", "num 10"},  // a cell showing a range shows its top-left cell
      {6, 2, "=-$1:$1", "num -30"},
      {2, 4, "=ROUND(A1:A4/3,2)", "num 0.67"},
      {2, 4, "=ROUND(A1:A4,-1)", "num 0"},
      {2, 4, "=IF(A1:A4>1,\"y\",\"n\")", "text y"},
      {1, 4, "=IF(A1:A4>1,\"y\",\"n\")", "text n"},
      {2, 4, "=SUM(A1:A4)", "num 16"},
      {2, 4, "=FIRST(A1:A4)+0", "num 2"},
      // the intersection operator
      {0, 4, "=SUM(A1:C4 B1:B4)", "num 20"},
      {0, 4, "=+A1:C1  B1:B4", "num 20"},
      {0, 4, "=SUM(A1:A4 C1:C4)", "err 0"},
      {0, 4, "=DESCRIBE(A1:C3 B2:D4,A:A 3:3 A1:A9)", "text ref 1:2,1:2|ref 2:2,0:0"},
      {0, 4, "=SUM(A:A\n3:3)", "num 2"},
      {0, 4, "=SUM(A1 #REF!)", "err 23"},
      {0, 4, "=SUM(A1 NOTHING())", "err 15"},
      // array constants
      {0, 4, "=SUM({1,2,3;4,5,6})", "num 21"},
      {0, 4, "={7,2;3,4}", "num 7"},
      {0, 4, "={\"a\"}&{1,2}", "text a1"},
      {0, 4, "=DESCRIBE({1,\"a\";TRUE,#N/A})", "text array 2x2"},
      {0, 4, "=SUM({1,-2.5,+3})", "num 1.5"},
      {0, 4, "=COUNT({1,\"a\",TRUE;#N/A,2,-0})", "num 3"},
      {0, 4, "=SUM({1,#DIV/0!})", "err 7"},
      {0, 4, "=COUNTIF({1,2,3},\">1\")", "err 15"},
      // in a plain formula an array is taken element by element, a range still meets the cell
      {0, 4, "=SUM({1,2,3}*2)", "num 12"},
      {0, 4, "=SUM(ABS({-1,2}))+SUM(-{1,2})", "num 0"},
      {2, 4, "=SUM({1,2}*A1:A4)", "num 6"},
      {0, 4, "=SUM({1;2}+{10,20,30})", "num 129"},
      {0, 4, "=SUM({1,2,3}+{1,2})", "err 42"},
      {0, 4, "=SUM(LEN({\"ab\",\"c\"}))", "num 3"},
      {0, 4, "=SUM(IFERROR({1,#N/A,3},10))+SUM(IFNA({#DIV/0!},1))", "err 7"},
      {0, 4, "=SUM(IFERROR({1,#N/A,3},10))", "num 14"},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> grid{{"10", "20", "30"}, {"1"}, {"2"}, {"3"}};
    if (grid.size() <= static_cast<std::size_t>(c.row)) grid.resize(static_cast<std::size_t>(c.row) + 1);
    auto& line = grid[static_cast<std::size_t>(c.row)];
    line.resize(static_cast<std::size_t>(c.column) + 1);
    line.back() = c.formula;
    std::string csv;
    for (const auto& fields : grid) {
      for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) csv += ',';
        csv += '"';
        for (char ch : fields[k]) csv += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        csv += '"';
      }
      csv += '\n';
    }
    Workbook book = load(csv);
    EXPECT_EQ(describe(book.cellValue(c.row, c.column)), c.expected)
        << host::cellName(c.row, c.column) << " " << c.formula;
  }
}

// A block read whole (as the add-in reads its areas) gives what reading each cell gives: formulas
// not yet calculated evaluated on the way, text, errors, empty cells and places beyond the sheet;
// from outside any evaluation and from inside one (a callee, before the cells are calculated).
TEST_F(WorkbookTest, BlocksReadWholeAsCellByCell) {
  const host::Area blocks[] = {
      {0, 2, 0, 3, 0},    // the data, formulas among them
      {1, 1, 2, 2, 0},    // one cell
      {1, 9, 2, 4, 0},    // past the last row
      {0, 1, 4, 7, 0},    // past the last column
      {-1, 0, -1, 0, 0},  // before the first
      {0, 1, 0, 1, 1},    // a sheet that is not there
  };
  std::string csv = "1,x,=A1*2,=C1+A2\n=1/0,,=D1&\"!\",\nTRUE,=B1&C2,=A3,\n";
  // Each block read inside an evaluation too, by a formula in column F below the data.
  for (const host::Area& b : blocks) {
    csv += ",,,,,\"=READALL(" + std::to_string(b.firstRow) + "," + std::to_string(b.lastRow) +
           "," + std::to_string(b.firstColumn) + "," + std::to_string(b.lastColumn) + "," +
           std::to_string(b.sheet) + ")\"\n";
  }
  const auto cellByCell = [&](const host::Area& b) {
    Workbook book = load(csv);
    std::string text;
    for (std::int32_t r = b.firstRow; r <= b.lastRow; ++r) {
      for (std::int32_t k = b.firstColumn; k <= b.lastColumn; ++k)
        text += describe(book.cellValue(b.sheet, r, k)) + "|";
    }
    return text;
  };
  for (std::size_t i = 0; i < std::size(blocks); ++i) {
    const host::Area& b = blocks[i];
    const std::string where = std::to_string(b.firstRow) + ":" + std::to_string(b.lastRow) + "," +
                              std::to_string(b.firstColumn) + ":" +
                              std::to_string(b.lastColumn) + " on " + std::to_string(b.sheet);
    const std::string expected = cellByCell(b);
    Workbook outside = load(csv);
    EXPECT_EQ(describeBlock(outside, b), expected) << "outside, " << where;
    Workbook inside = load(csv);
    EXPECT_EQ(inside.cellValue(3 + static_cast<std::int32_t>(i), 5).text(), expected)
        << "inside, " << where;
  }
}

TEST_F(WorkbookTest, NestingIsBounded) {
  std::string deep = "=";
  for (int i = 0; i < 100000; ++i) deep += "F(";
  EXPECT_THROW(host::csvBook(deep, "book.csv"), host::InputError);
  std::string fine = "=";
  for (int i = 0; i < 30; ++i) fine += "FIRST(";
  fine += "1";
  for (int i = 0; i < 30; ++i) fine += ")";
  EXPECT_EQ(valueOf(fine), "num 1");
}

TEST_F(WorkbookTest, CsvRecordsFollowRfc4180) {
  Workbook book = load(
      "\xEF\xBB\xBF"
      "a,\"b,c\",\"d\"\"e\"\r\n\"multi\nline\",,\n\"\"\nlast,x=\"1\"");
  ASSERT_EQ(book.rows(), 4);
  ASSERT_EQ(book.columns(), 3);
  EXPECT_EQ(describe(book.cellValue(0, 0)), "text a");
  EXPECT_EQ(describe(book.cellValue(0, 1)), "text b,c");
  EXPECT_EQ(describe(book.cellValue(0, 2)), "text d\"e");
  EXPECT_EQ(describe(book.cellValue(1, 0)), "text multi\nline");
  EXPECT_EQ(describe(book.cellValue(1, 1)), "empty");
  EXPECT_EQ(describe(book.cellValue(2, 0)), "empty");
  EXPECT_EQ(describe(book.cellValue(2, 2)), "empty");  // short record padded
  EXPECT_EQ(describe(book.cellValue(3, 1)), "text x=\"1\"");
  EXPECT_EQ(host::sheetCsv(book), "a,\"b,c\",\"d\"\"e\"\n\"multi\nline\",,\n,,\nlast,\"x=\"\"1\"\"\",\n");
}

TEST_F(WorkbookTest, EmptyFileIsAnEmptySheet) {
  Workbook book = load("");
  EXPECT_EQ(book.rows(), 0);
  EXPECT_EQ(host::sheetCsv(book), "");
  EXPECT_EQ(describe(book.cellValue(0, 0)), "empty");
}

TEST_F(WorkbookTest, MalformedCsvNamesRowAndColumn) {
  struct Case {
    const char* csv;
    const char* where;
  };
  const Case cases[] = {{"a\nb,\"open", "book.csv: row 2, column 2 (B2)"},
                        {"a,\"q\"x,b", "book.csv: row 1, column 2 (B1)"}};
  for (const auto& c : cases) {
    const auto e = support::caught<host::InputError>([&] { host::csvBook(c.csv, "book.csv"); });
    ASSERT_TRUE(e) << c.csv;
    EXPECT_NE(std::string(e->what()).find(c.where), std::string::npos) << e->what();
  }
}

TEST_F(WorkbookTest, UnreadableFileIsNamed) {
  // A directory opens on Linux and only its reading fails.
  for (const char* path : {"/nonexistent/book.csv", "."}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(support::throwsWith<host::InputError>(
        [&] {
          host::Workbook::fromReader(path, [&](host::BookReceiver& to) { host::readCsvFile(path, to); });
        },
        std::string(path) + ": cannot read the file"));
  }
}

TEST_F(WorkbookTest, ToCsvShowsValues) {
  Workbook book = load(
      "1.5,=A1,'0012,\"=\"\"a,b\"\"\",true,#REF!,=NOTHING(),=D9,\n"
      "0.1,1e21,-1e-7,\"=\"\"say \"\"\"\"hi\"\"\"\"\"\"\",\"=FIRST(\"\"line\nbreak\"\")\",=C1,,"
      "=PAIR(),x");
  EXPECT_EQ(host::sheetCsv(book),
            "1.5,1.5,0012,\"a,b\",TRUE,#REF!,0,0,\n"
            "0.1,1e+21,-1e-07,\"say \"\"hi\"\"\",\"line\nbreak\",0012,,top,x\n");
}

TEST_F(WorkbookTest, FormulasAreEvaluatedOnceOnDemand) {
  Workbook book = load("=DESCRIBE(1),=A1,=A1");
  EXPECT_FALSE(book.isCalculated(0, 0));
  EXPECT_TRUE(book.isCalculated(5, 5));
  EXPECT_EQ(describe(book.cellValue(0, 2)), "text num 1");
  EXPECT_TRUE(book.isCalculated(0, 0));
  EXPECT_FALSE(book.isCalculated(0, 1));
  host::sheetCsv(book);
  EXPECT_EQ(functions_.calls["DESCRIBE"], 1);
}

// Thousands of formulas of one shape, some repeating the one above, some every fifth row, most
// each its own: each cell must compute with its own numbers, however the formulas are kept.
TEST_F(WorkbookTest, EveryFormulaKeepsItsOwnNumbers) {
  constexpr int rows = 3000;
  std::string csv;
  for (int r = 1; r <= rows; ++r) {
    const std::string row = std::to_string(r);
    csv += row + ",=A" + row + "*" + std::to_string(r % 5 + 1) + ",=A" + row + "+" + row +
           ",=$A$1+" + std::to_string(r / 100) + ",=A" + row + "*" + std::to_string(r % 5 + 1) +
           "\n";
  }
  Workbook book = load(csv);
  book.calculate();
  for (int r = 1; r <= rows; ++r) {
    const std::int32_t row = r - 1;
    ASSERT_EQ(book.cellValue(row, 1).number(), r * (r % 5 + 1)) << "B" << r;
    ASSERT_EQ(book.cellValue(row, 2).number(), 2 * r) << "C" << r;
    ASSERT_EQ(book.cellValue(row, 3).number(), 1 + r / 100) << "D" << r;
    ASSERT_EQ(book.cellValue(row, 4).number(), r * (r % 5 + 1)) << "E" << r;
  }
}

TEST_F(WorkbookTest, CirclesShowZeroAndAreNamed) {
  struct Case {
    const char* csv;
    const char* shown;
    std::vector<std::string> circles;
  };
  const Case cases[] = {
      {"1,=B1", "1,0\n", {"B1 -> B1"}},
      {"=B1,=C1,=A1", "0,0,0\n", {"A1 -> B1 -> C1 -> A1"}},
      // Entered from a cell outside the circle: only the circle is named, and the cell outside
      // computes with the circle's zeros.
      {"=B1+1,=C1,=B1", "1,0,0\n", {"B1 -> C1 -> B1"}},
      // Through a callee that reads cells: it sees a value, not an exception.
      {"x,=READ(C1),=READ(B1)", "x,0,0\n", {"B1 -> C1 -> B1"}},
      {"=FIRST(A1),=A1*2+5", "0,5\n", {"A1 -> A1"}},
      // Two circles through one cell: each named once.
      {"=B1+C1,=A1,=A1", "0,0,0\n", {"A1 -> B1 -> A1", "A1 -> C1 -> A1"}},
  };
  for (const auto& c : cases) {
    Workbook book = load(c.csv);
    EXPECT_EQ(host::sheetCsv(book), c.shown) << c.csv;
    std::vector<std::string> named;
    for (const auto& circle : c.circles) named.push_back("book.csv: circular reference: " + circle);
    EXPECT_EQ(book.circles(), named) << c.csv;
  }
}

TEST_F(WorkbookTest, ReferenceThatIsNeverReadIsNoCircle) {
  Workbook book = load("=DESCRIBE(A1),=FIRST(B1:B1)");
  EXPECT_EQ(describe(book.cellValue(0, 0)), "text ref 0:0,0:0");
  EXPECT_TRUE(book.circles().empty());
  EXPECT_EQ(describe(book.cellValue(0, 1)), "num 0");
  EXPECT_EQ(book.circles().size(), 1u);
}

TEST_F(WorkbookTest, LongChainsOfReferences) {
  // Evaluated from the top, each cell waits for the one below it: far deeper than any stack
  // would take one nested evaluation per cell.
  std::string csv;
  for (int i = 2; i <= 50000; ++i) csv += "=FIRST(A" + std::to_string(i) + ")\n";
  csv += "42\n";
  Workbook book = load(csv);
  EXPECT_EQ(describe(book.cellValue(0, 0)), "num 42");

  // A chain the formulas do not show nests; past a bound it fails the run instead of the stack.
  std::string hidden;
  for (int i = 2; i <= 1500; ++i) hidden += "=READAT(" + std::to_string(i) + ")\n";
  Workbook deep = load(hidden);
  const auto e = support::caught<host::ChainTooDeep>([&] { host::sheetCsv(deep); });
  ASSERT_TRUE(e);
  EXPECT_NE(std::string(e->what()).find("chained deeper than 1000 cells"), std::string::npos);
}

TEST_F(WorkbookTest, EvaluateTextTakesAnyFormula) {
  Workbook book = load("5,=A1");
  EXPECT_EQ(describe(book.evaluateText("=DESCRIBE(A1)")), "text ref 0:0,0:0");
  EXPECT_EQ(describe(book.evaluateText("B1")), "ref 0:0,1:1");
  EXPECT_EQ(describe(book.evaluateText("\"x\"")), "text x");
  EXPECT_EQ(describe(book.evaluateText("1 +")), "err 15");
  EXPECT_EQ(describe(book.evaluateText("")), "err 15");
  // Texts alike but for their numbers and cells, one after another and after one that differs.
  const std::pair<const char*, const char*> alike[] = {
      {"A1*2", "num 10"},  {"A1*3", "num 15"},  {"B1*30", "num 150"}, {"A1*2+1", "num 11"},
      {"A1*2", "num 10"},  {"$A$1*7", "num 35"}, {"A1*-1", "num -5"},  {"A1*2 ", "num 10"},
  };
  for (const auto& [text, value] : alike) EXPECT_EQ(describe(book.evaluateText(text)), value) << text;
}

// Formulas that differ only in numbers and cell coordinates share one shape, and a formula read
// through another's shape with its own parameters is itself; a name, string or folded number
// that looks like a parameter never makes two shapes alike.
TEST(FormulaShapeTest, SharedOnlyByFormulasThatDifferInParameters) {
  enum Alike { Formula, Shape, No };
  struct Case {
    const char* a;
    std::int32_t rowA;
    const char* b;
    std::int32_t rowB;
    Alike alike;
  };
  const Case cases[] = {
      {"A1+B2", 0, "A2+B3", 1, Formula},
      {"$A$1+A$1", 0, "$A$1+A$1", 5, Formula},
      {"SUM(A1:$B$9)", 0, "SUM(A4:$B$9)", 3, Formula},
      {"#N/A", 0, "#N/A", 1, Formula},
      {"$A1", 0, "$A1", 1, Shape},
      {"1.E5", 0, "1.E6", 1, Shape},
      {"1-2", 0, "1-3", 0, Shape},
      {"ROUND(A1,2)", 0, "ROUND(A1,3)", 0, Shape},
      {"K(1,6,$AD$2:$BI$9,D2,-1)", 1, "K(2,7,$AD$33:$BI$40,D3,-1)", 2, Shape},
      {"-1", 0, "-2", 0, No},
      {"5%", 0, "6%", 0, No},
      {"(2)", 0, "(3)", 0, No},
      {"2^-1", 0, "2^-3", 0, No},
      {"$A1", 0, "A1", 0, No},
      {"\"A1\"", 0, "\"A2\"", 1, No},
      {"LOG10(1)", 0, "LOG11(1)", 1, No},
      {"LOG10 (1)", 0, "LOG11 (1)", 1, No},
      {"X_A1", 0, "X_A2", 1, No},
      {"A1 ", 0, "A2", 1, No},
      {"SUM(A:B)", 0, "SUM(A:B)", 7, Formula},
      {"SUM(A:B)", 0, "SUM(C:D)", 0, Shape},
      {"SUM(3:3)", 2, "SUM(4:4)", 3, Formula},
      {"SUM($3:$3)", 2, "SUM($4:$4)", 3, Shape},
      {"SUM($A:B)", 0, "SUM(A:B)", 0, No},
      {"SUM(A:B)", 0, "SUM(A1:B1)", 0, No},
      {"SUM(1:2)", 0, "SUM(A:B)", 0, No},
      {"SUM({1,2})", 0, "SUM({1,3})", 0, No},
      {"{1}-1", 0, "{1}-2", 0, Shape},
  };
  const host::SheetNames sheets{"Sheet1"};
  for (const auto& c : cases) {
    host::FormulaReader a;
    host::FormulaReader b;
    a.read(c.a, c.rowA, 0);
    b.read(c.b, c.rowB, 0);
    ASSERT_FALSE(a.shapeKey().empty()) << c.a;
    const bool sameShape = a.shapeKey() == b.shapeKey();
    const bool sameFormula = sameShape && a.parameters() == b.parameters();
    EXPECT_EQ(sameShape, c.alike != No) << c.a << " / " << c.b;
    EXPECT_EQ(sameFormula, c.alike == Formula) << c.a << " / " << c.b;
    if (!sameShape) continue;
    const host::Expr shape = a.parse(&sheets);
    const host::ParsedFormula alone = host::parseFormula(c.b, c.rowB, 0, &sheets);
    EXPECT_EQ(host::formulaText(shape, b.parameters().data(), sheets, c.rowB, 0),
              host::formulaText(alone.shape, alone.parameters.data(), sheets, c.rowB, 0))
        << c.a << " / " << c.b;
  }
  host::FormulaReader reader;
  reader.read("A1+@", 0, 0);
  EXPECT_TRUE(reader.shapeKey().empty());
  reader.read("\"@\"&A1", 0, 0);
  EXPECT_FALSE(reader.shapeKey().empty());
}

// Reading a formula like the one above it must give what reading it afresh gives, and decline
// wherever the two differ in more than their parameters.
TEST(FormulaShapeTest, ReadLikeTheRowAboveOnlyWhereOnlyParametersDiffer) {
  struct Case {
    const char* model;
    const char* text;
    bool alike;
  };
  const Case cases[] = {
      {"K(1,6,$AD$2:$BI$9,D2,-1,D3)", "K(12,7,$AD$33:$BI$40,D41,-1,D42)", true},
      {"ROUND(A1*24,2)", "ROUND(A10*24,2)", true},
      {"IF(D2<0,\"x\",E2&\"-\"&F2)", "IF(D3<0,\"x\",E3&\"-\"&F3)", true},
      {"A1+1.5", "A2+1E3", true},
      {"A1+1", "A1+B1", false},       // a number became a cell
      {"$A1", "A1", false},           // absolute no more
      {"-1", "-2", false},            // a folded number is part of the shape
      {"A1+1", "A1+1+1", false},      // longer
      {"A1+1", "A1+1 ", false},
      {"SUM(A1,2)", "SUM(A1,2E)", false},
      {"A1+2", "A1+2E5", true},
      {"A1&\"B\"", "A1&\"C\"", false},
      {"A1*2", "AB1(2)", false},      // a cell's name became a function's
      {"A1:B2", "A1:B2!C3", false},
      {"SUM(A:A)+B2", "SUM(C:C)+B3", true},
      {"SUM($1:3)", "SUM($1:9)", true},
      {"SUM(A:A)", "SUM(A:A1)", false},
      {"SUM(A:A)", "SUM($A:A)", false},
      {"SUM(1:1)", "SUM(A:A)", false},
  };
  for (const Case& c : cases) {
    host::FormulaReader model;
    host::FormulaReader afresh;
    host::FormulaReader like;
    afresh.read(c.model, 1, 2);
    model.keepAsModel(afresh);
    afresh.read(c.text, 4, 2);
    EXPECT_EQ(like.readLike(model, c.text, 4, 2), c.alike) << c.model << " / " << c.text;
    if (!c.alike) continue;
    EXPECT_EQ(like.shapeKey(), afresh.shapeKey()) << c.text;
    EXPECT_EQ(like.parameters(), afresh.parameters()) << c.text;
    const host::SheetNames sheets{"Sheet1"};
    const host::Expr a = like.parse(&sheets);
    const host::Expr b = afresh.parse(&sheets);
    EXPECT_EQ(host::formulaText(a, like.parameters().data(), sheets, 4, 2),
              host::formulaText(b, afresh.parameters().data(), sheets, 4, 2));
  }
}

// A column whose formulas cycle through more shapes than it keeps models of, in an order that
// makes it swap them about: every cell must compute its own formula, not a model's.
TEST(FormulaShapeTest, ColumnsCyclingThroughShapesComputeEachCellsOwn) {
  struct Shape {
    const char* before;  // the formula around a reference to column A of its own row
    const char* after;
    double (*expected)(double);
  };
  const Shape shapes[] = {
      {"=A", "+1", [](double a) { return a + 1; }},
      {"=A", "*2", [](double a) { return a * 2; }},
      {"=A", "-3", [](double a) { return a - 3; }},
      {"=ROUND(A", "/4,2)", [](double a) { return std::round(a / 4 * 100) / 100; }},
      {"=MAX(A", ",7)", [](double a) { return std::max(a, 7.0); }},
      {"=-A", "", [](double a) { return -a; }},
  };
  // Runs of one shape, then back to shapes met before, then a sixth once the others are known.
  const std::size_t order[] = {0, 0, 1, 1, 1, 0, 2, 3, 0, 1, 2, 3, 3, 4, 0, 5, 1, 5, 2, 4, 0, 0};
  std::string csv;
  for (std::size_t row = 0; row < std::size(order); ++row) {
    const Shape& s = shapes[order[row]];
    csv += std::to_string(row * 3 + 1) + ",\"" + s.before + std::to_string(row + 1) + s.after +
           "\"\n";
  }
  Workbook book = host::csvBook(csv, "cycle.csv");
  for (std::size_t row = 0; row < std::size(order); ++row) {
    const auto r = static_cast<std::int32_t>(row);
    EXPECT_EQ(book.cellValue(r, 1).number(),
              shapes[order[row]].expected(static_cast<double>(row * 3 + 1)))
        << "row " << row + 1 << ": " << shapes[order[row]].before << shapes[order[row]].after;
  }
}

// The tree's formulas, changed at random a character or three at a time: wherever a changed
// formula shares a shape's key with its original, or reads like it, the shared reading must be
// what reading it afresh gives (a key that joined two different formulas would give wrong
// results silently).
TEST(FormulaShapeTest, RandomlyChangedFormulasShareOnlyWhatTheyAre) {
  std::vector<std::string> formulas;
  for (const char* folder : {"tests/workbooks", "examples"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(TALLYHAND_SOURCE_DIR) / folder)) {
      if (entry.path().extension() != ".csv") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      try {
        host::forEachCsvRecord(text, entry.path().string(), [&](const std::vector<std::string>& f) {
          for (const std::string& field : f)
            if (field.size() > 1 && field[0] == '=') formulas.push_back(field.substr(1));
        });
      } catch (const host::InputError&) {
        // a workbook that is meant not to read
      }
    }
  }
  ASSERT_GT(formulas.size(), 100u);
  const std::string pieces = "0123456789.$AZaz:(),-+%*/^&\"'! E#";
  const host::SheetNames sheets{"Sheet1", "Shifts", "Punch log"};
  auto written = [&](const host::FormulaReader& shapeFrom, const host::FormulaReader& values,
                     std::int32_t row, std::int32_t column) {
    try {
      const host::Expr shape = shapeFrom.parse(&sheets);
      return host::formulaText(shape, values.parameters().data(), sheets, row, column);
    } catch (const host::ParseError& e) {
      return "does not parse: " + e.message;
    }
  };
  std::mt19937 random(2026);
  std::size_t shared = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string& original = formulas[random() % formulas.size()];
    std::string changed = original;
    for (unsigned edits = 1 + random() % 3; edits > 0 && !changed.empty(); --edits) {
      const std::size_t at = random() % changed.size();
      const char c = pieces[random() % pieces.size()];
      switch (random() % 3) {
        case 0: changed[at] = c; break;
        case 1: changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: changed.erase(at, 1); break;
      }
    }
    const auto rowA = static_cast<std::int32_t>(random() % 50);
    const auto rowB = static_cast<std::int32_t>(random() % 50);
    const auto column = static_cast<std::int32_t>(random() % 30);
    host::FormulaReader first;
    host::FormulaReader model;
    host::FormulaReader afresh;
    host::FormulaReader like;
    first.read(original, rowA, column);
    model.keepAsModel(first);
    afresh.read(changed, rowB, column);
    if (!first.shapeKey().empty() && first.shapeKey() == afresh.shapeKey()) {
      ++shared;
      ASSERT_EQ(written(first, afresh, rowB, column), written(afresh, afresh, rowB, column))
          << original << " / " << changed;
    }
    if (like.readLike(model, changed, rowB, column)) {
      ASSERT_EQ(like.shapeKey(), afresh.shapeKey()) << original << " / " << changed;
      ASSERT_EQ(like.parameters(), afresh.parameters()) << original << " / " << changed;
      ASSERT_EQ(written(like, like, rowB, column), written(afresh, afresh, rowB, column));
    }
  }
  EXPECT_GT(shared, 100u);
}

TEST(FormatNumberTest, ShortestRoundTrip) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{0, "0"},
                        {1, "1"},
                        {-2.5, "-2.5"},
                        {0.1, "0.1"},
                        {1.0 / 3, "0.3333333333333333"},
                        {1e21, "1e+21"},
                        {123456789012345680.0, "123456789012345680"},
                        {5e-324, "5e-324"},
                        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
                        {8.0 / 24, "0.3333333333333333"},
                        {0.5, "0.5"}};
  for (const auto& c : cases) EXPECT_EQ(host::formatNumber(c.value), c.text) << c.text;

  // Every value comes back the same, for a spread of magnitudes and awkward fractions.
  for (int i = 1; i < 2000; ++i) {
    double v = std::ldexp(static_cast<double>(i) * 0.7071067811865476, i % 200 - 100);
    std::string text = host::formatNumber(v);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, v) << text;
  }
}

// ---- several sheets ----------------------------------------------------------------------------

using support::sheetOf;

// A sheet the workbook hands out cell by cell, held whole.
host::SheetData held(const host::SheetData& handed) {
  host::SheetData sheet;
  sheet.name = handed.name;
  sheet.widths = handed.widths;
  handed.forEachCell([&](const host::CellData& c) { sheet.cells.push_back(c); });
  return sheet;
}

host::BookData bookOf(std::vector<host::SheetData> sheets) {
  host::BookData data;
  data.sheets = std::move(sheets);
  return data;
}

TEST(SheetsTest, ReferencesNameTheirSheet) {
  FakeFunctions functions;
  struct Case {
    const char* formula;
    const char* expected;
  } const cases[] = {
      {"='Punch log'!A1+1", "num 8"},
      {"=Shifts!B1*2", "num 20"},
      {"=shifts!b1", "num 10"},  // names compare without regard to case
      {"=SUM('Punch log'!A1:A3)", "num 15"},
      {"=COUNTIF('Punch log'!$A$1:$A$3,\">5\")", "num 1"},
      {"=A2", "num 100"},  // no name: the formula's own sheet
      {"='It''s'!A1", "text quoted"},
      {"=Nope!A1", "err 23"},
      {"=SUM(Nope!A1:B2)", "err 23"},
      {"=DESCRIBE(Shifts!B1:C2)", "text ref 0:1,1:2 on 1"},
      {"=READ(FIRST(Shifts!B1))", "num 10"},
      // 3-D references and unions, in the functions over ranges
      {"=SUM('Punch log:Shifts'!A1:B1)", "num 17"},
      {"=SUM('Shifts:Punch log'!B1)", "num 10"},  // the sheets in their book's order
      {"=COUNT('Punch log:Timesheet'!A2)", "num 2"},
      {"=SUM('Punch log:Nope'!A1)", "err 23"},
      {"='Punch log:Shifts'!A1", "err 15"},
      {"=-'Punch log:Shifts'!A1", "err 15"},
      {"=SUM(('Punch log'!A1,Shifts!B1))", "num 17"},
      {"=SUM(( A2 , A2:A3 ,'Punch log'!A1:A3),1)", "num 216"},  // A2 twice
      {"=SUM(Shifts:Timesheet!B1,'Punch log':Shifts!A1)", "err 29"},  // quoted: one, whole
      {"=SUM((A2,#REF!))", "err 23"},
      {"=(A2,1)", "err 15"},
      {"=DESCRIBE((A2,A3))", "err 15"},
      {"=SUM(Shifts!B:B)", "num 10"},
      {"=SUM('Punch log'!$1:2)+COUNT('Punch log'!A:IV)", "num 13"},
      {"=SUM(Nope!A:A)", "err 23"},
  };
  for (const Case& c : cases) {
    Workbook book = Workbook::fromData(
        bookOf({sheetOf("Punch log", {{"7"}, {"3"}, {"5"}}), sheetOf("Shifts", {{"", "10"}}),
                sheetOf("Timesheet", {{c.formula}, {"100"}}), sheetOf("It's", {{"quoted"}})}),
        "book.xlsx");
    book.setFunctions(&functions);
    EXPECT_EQ(describe(book.cellValue(2, 0, 0)), c.expected) << c.formula;
  }
}

// ---- array formulas ----------------------------------------------------------------------------

// One cell of a sheet "S": a number, or a formula ("=...") filling a block of `rows` x `columns`
// when those are given.
struct Entry {
  std::int32_t row, column;
  std::string text;
  std::int32_t rows = 0, columns = 0;
};

Workbook arrayBook(const std::vector<Entry>& entries) {
  host::SheetData sheet{"S", {}, {}};
  for (const Entry& e : entries) {
    host::CellData c;
    c.row = e.row;
    c.column = e.column;
    c.isFormula = e.text.front() == '=';
    if (c.isFormula) c.formula = e.text.substr(1);
    else c.value = Value::ofNumber(std::stod(e.text));
    c.arrayRows = e.rows;
    c.arrayColumns = e.columns;
    sheet.cells.push_back(std::move(c));
  }
  return Workbook::fromData(bookOf({std::move(sheet)}), "book.xlsx");
}

// A block waits for what it reads and is read cell by cell, whichever cell is asked first; a
// block that reads itself is one circle.
TEST(ArrayFormulasTest, BlocksAreOneFormulaToTheWalkAndToCircles) {
  Workbook chain = arrayBook({{0, 1, "=C1:C3*2", 3, 1}, {0, 2, "=D1:D3+1", 3, 1}, {0, 3, "=E1"},
                              {0, 4, "1"}, {0, 5, "=B3+C2"}, {1, 3, "=E2"}, {1, 4, "2"},
                              {2, 3, "=E3"}, {2, 4, "3"}});
  EXPECT_EQ(describe(chain.cellValue(0, 5)), "num 11");
  EXPECT_EQ(describe(chain.cellValue(1, 1)), "num 6");
  EXPECT_TRUE(chain.circles().empty());

  Workbook circle = arrayBook({{0, 0, "=A2:A3+1", 3, 1}, {0, 1, "=A3*2"}});
  circle.calculate();
  EXPECT_EQ(host::sheetCsv(circle), "0,0\n0,\n0,\n");
  EXPECT_EQ(circle.circles(),
            std::vector<std::string>{"book.xlsx: circular reference: A1 -> A1"});
}

// A block beyond the host's reach or too large to hold is refused, said why, before any memory
// is taken for it; a range too large for an array formula to take whole is #VALUE!.
TEST(ArrayFormulasTest, HugeBlocksAndRangesAreBounded) {
  Workbook book = arrayBook({{0, 0, "=1", 1048576, 16384},
                             {0, 1, "=SUM(A1:IV65536*1)", 1, 1},
                             {1, 0, "=2", 65535, 256}});
  EXPECT_EQ(book.rows(0), 2);
  EXPECT_EQ(describe(book.cellValue(0, 0)), "err 29");
  EXPECT_EQ(describe(book.cellValue(0, 1)), "err 15");
  EXPECT_EQ(describe(book.cellValue(1, 0)), "err 29");
  ASSERT_EQ(book.problems().size(), 2u);
  EXPECT_EQ(book.problems()[0],
            "A1: formula 1 shows #NAME?: its array block A1:XFD1048576 lies beyond IV65536, "
            "where this host lays out blocks");
  EXPECT_EQ(book.problems()[1],
            "A2: formula 2 shows #NAME?: its array block A2:IV65536 holds more than 1048576 cells");
}

// Names at the book's and a sheet's scope, naming ranges, constants and formulas; one that reads
// itself, or nests names too deeply, is #NAME? and the run goes on.
TEST(SheetsTest, DefinedNames) {
  FakeFunctions functions;
  struct Case {
    std::int32_t sheet;  // where the formula stands, in A1 of Log's second column or Own's first
    const char* formula;
    const char* expected;
  } const cases[] = {
      {0, "=Rate", "num 0.25"},
      {1, "=rate", "num 2"},  // Own's own
      {0, "=SUM(Hours)", "num 15"},
      {0, "=Hours*2", "num 14"},  // the row the formula stands in
      {0, "=Total", "num 3.75"},
      {0, "=DESCRIBE(Hours)", "text ref 0:2,0:0"},
      {0, "=Next", "num 9"},  // relative: one row below the formula
      {0, "=Label&Rate", "text hours: 0.25"},
      {0, "=Chain20", "num 21"},
      {0, "=Chain0", "err 29"},  // 40 names deep
      {0, "=Self", "err 29"},
      {0, "=Ping+1", "err 29"},
      {0, "=Broken", "err 29"},
      {0, "=Unread", "err 29"},
      {0, "=Nobody", "err 29"},
      {0, "=Gone", "err 23"},
      {0, "=Calls", "num 7"},
  };
  for (const Case& c : cases) {
    host::BookData data = bookOf({sheetOf("Log", {{"7", c.sheet == 0 ? c.formula : ""}, {"3", "9"}, {"5"}}),
                                  sheetOf("Own", {{c.sheet == 1 ? c.formula : ""}})});
    data.names = {{"Rate", -1, "0.25"},
                  {"Hours", -1, "Log!$A$1:$A$3"},
                  {"Total", -1, "SUM(Hours)*Rate"},
                  {"RATE", 1, "2"},
                  {"Rate", -1, "99"},  // defined twice: the first holds
                  {"Next", -1, "Log!A2"},
                  {"Label", -1, "\"hours: \""},
                  {"Self", -1, "Self+1"},
                  {"Ping", -1, "Pong"},
                  {"Pong", -1, "Ping*2"},
                  {"Broken", -1, "SUM("},
                  {"Unread", -1, "Table1[Hours]", true},
                  {"Gone", -1, "Log!#REF!"},
                  {"Calls", -1, "READ(Log!$A$1)"}};
    for (int i = 0; i <= 40; ++i) {
      data.names.push_back({"Chain" + std::to_string(i), -1,
                            i == 40 ? "1" : "Chain" + std::to_string(i + 1) + "+1"});
    }
    Workbook book = Workbook::fromData(std::move(data), "book.xlsx");
    book.setFunctions(&functions);
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(describe(book.cellValue(c.sheet, 0, c.sheet == 0 ? 1 : 0)), c.expected);
    // Written back as it was.
    const host::SheetData out = held(book.sheetData(c.sheet));
    EXPECT_EQ("=" + out.cells[c.sheet == 0 ? 1 : 0].formula, c.formula);
  }
}

// Structured references bound to the book's tables: the rows and columns each names, this row
// from another sheet, a reference without the table's name in the table it stands in, a name
// that reads a table; those whose table, column or rows are not there #REF! and said; written
// out as the areas they name.
TEST(SheetsTest, StructuredReferences) {
  FakeFunctions functions;
  host::BookData data = bookOf(
      {sheetOf("Log", {{"Who", "Hours", "Twice", "1"},
                       {"Ann", "8", "=[@Hours]*2", "2"},
                       {"Bob", "2", "=T[[#This Row],[Hours]]*2"},
                       {"Total", "=SUM(T[Hours])", "=SUM([Twice])"}}),
       sheetOf("Other", {{"=T[@Hours]", "=SUM(Bare)"},
                         {"=T[@Hours]", "=ROWS(Bare[#Headers])"},
                         {"", "=SUM(Hrs)"},
                         {"", "=[Hours]"},
                         {"=T[@Hours]", "=SUM(T[[#Headers],[#Totals]])"},
                         {"", "=ROWS(T)"},
                         {"", "=INDEX(t[[twice]:[HOURS]],2,2)"}})});
  data.tables = {{"T", {0, 3, 0, 2, 0}, 1, 1, {"Who", "Hours", "Twice"}},
                 {"Bare", {0, 1, 3, 3, 0}, 0, 0, {"X"}}};
  data.names = {{"Hrs", -1, "T[Hours]"}};
  Workbook book = Workbook::fromData(std::move(data), "book.xlsx");
  book.setFunctions(&functions);
  struct Case {
    std::int32_t sheet, row, column;
    const char* expected;
    const char* written;  // by a writer from scratch
  } const cases[] = {
      {0, 1, 2, "num 16", "Log!$B$2*2"},
      {0, 2, 2, "num 4", "Log!$B$3*2"},
      {0, 3, 1, "num 10", "SUM(Log!$B$2:$B$3)"},
      {0, 3, 2, "num 20", "SUM(Log!$C$2:$C$3)"},
      {1, 0, 0, "text Hours", "Log!$B$1"},  // this row: the header's too
      {1, 1, 0, "num 8", "Log!$B$2"},
      {1, 4, 0, "err 15", "#VALUE!"},  // below the table
      {1, 0, 1, "num 3", "SUM(Log!$D$1:$D$2)"},
      {1, 1, 1, "err 23", "ROWS(Bare[#Headers])"},  // it has none: kept as written
      {1, 2, 1, "num 10", "SUM(Hrs)"},
      {1, 3, 1, "err 23", "[Hours]"},
      {1, 4, 1, "err 29", "SUM(T[[#Headers],[#Totals]])"},
      {1, 5, 1, "num 2", "ROWS(Log!$A$2:$C$3)"},
      {1, 6, 1, "num 4", "INDEX(Log!$B$2:$C$3,2,2)"},
  };
  host::SheetData out[] = {held(book.sheetData(0)), held(book.sheetData(1))};
  for (const Case& c : cases) {
    EXPECT_EQ(describe(book.cellValue(c.sheet, c.row, c.column)), c.expected) << c.written;
    const auto& cells = out[c.sheet].cells;
    const auto cell = std::find_if(cells.begin(), cells.end(), [&](const host::CellData& d) {
      return d.row == c.row && d.column == c.column;
    });
    ASSERT_NE(cell, cells.end());
    EXPECT_EQ(cell->formula, c.written);
  }
  EXPECT_EQ(book.problems(),
            (std::vector<std::string>{
                "Other!B2: formula ROWS(Bare[#Headers]) shows #REF!: table Bare has no such rows",
                "Other!B4: formula [Hours] shows #REF!: a reference to a table's columns outside "
                "any table",
                "Other!B5: formula SUM(T[[#Headers],[#Totals]]) shows #NAME?: these items of a "
                "table do not go together at character 6"}));
  // A book that cannot hold its tables is refused, naming them.
  for (const auto& tables : {std::vector<host::Table>{{"T", {0, 1, 0, 0, 0}, 1, 0, {"A"}},
                                                      {"t", {0, 1, 1, 1, 0}, 1, 0, {"B"}}},
                             std::vector<host::Table>{{"T", {0, 1, 0, 1, 0}, 1, 0, {"A"}}},
                             std::vector<host::Table>{{"T", {0, 1, 0, 0, 0}, 2, 1, {"A"}}}}) {
    host::BookData bad = bookOf({sheetOf("Log", {{"1"}})});
    bad.tables = tables;
    EXPECT_THROW(Workbook::fromData(std::move(bad), "book.xlsx"), host::InputError);
  }
  // A CSV book has no tables: a structured reference stops the read, as another formula that
  // cannot be taken does.
  EXPECT_THROW(host::csvBook(std::string("=SUM(T[Hours])"), "book.csv"), host::InputError);
}

TEST(SheetsTest, CircleAcrossSheetsNamesEachCellWithItsSheet) {
  Workbook book = Workbook::fromData(
      bookOf({sheetOf("Punch log", {{"1", "=Shifts!A1"}}), sheetOf("Shifts", {{"='Punch log'!B1"}})}),
      "book.xlsx");
  book.calculate();
  EXPECT_EQ(book.circles(), std::vector<std::string>{
                                "book.xlsx: circular reference: 'Punch log'!B1 -> Shifts!A1 -> "
                                "'Punch log'!B1"});
}

TEST(SheetsTest, CirclesIterateWhenTheBookAsks) {
  struct Case {
    std::int32_t count;
    double change;
    double a1;  // A1 = B1/2 + 1, B1 = A1: the circle settles at 2
    double b1;
  };
  const Case cases[] = {
      {0, 0.001, 0, 0},  // iteration off: the circle shows 0
      // One pass: A1, evaluated for B1, read B1 as 0 while B1 was being evaluated.
      {1, 0.001, 1, 1},
      {2, 0.001, 1.5, 1.5},  // the second pass reads what the first left
      // Passes until nothing moves by more than the change asked for: 2 - 2^-10 after 11.
      {100, 0.001, 1.9990234375, 1.9990234375},
      {100, 0.5, 1.5, 1.5},
      {4, 0.001, 1.875, 1.875},  // or the count runs out
  };
  for (const auto& c : cases) {
    host::BookData data = bookOf({sheetOf("S", {{"=B1/2+1", "=A1"}})});
    data.iteration = {c.count, c.change};
    Workbook book = Workbook::fromData(std::move(data), "book.xlsx");
    book.calculate();
    EXPECT_EQ(book.cellValue(0, 0, 0).number(), c.a1) << c.count << " " << c.change;
    EXPECT_EQ(book.cellValue(0, 0, 1).number(), c.b1) << c.count << " " << c.change;
    EXPECT_EQ(book.circles().size(), 1u);
  }
}

TEST(SheetsTest, UnreadableFormulasShowNameAndAreNamed) {
  FakeFunctions functions;
  host::BookData data =
      bookOf({sheetOf("Log", {{"=Table1[Hours]", "=SUM({1,2;3})", "=NOSUCH(1)", "=FIRST(2)"}})});
  data.sheets[0].cells[0].unreadable = true;
  Workbook book = Workbook::fromData(std::move(data), "book.xlsx");
  book.setFunctions(&functions);
  for (std::int32_t c = 0; c < 3; ++c) EXPECT_EQ(describe(book.cellValue(0, 0, c)), "err 29") << c;
  EXPECT_EQ(describe(book.cellValue(0, 0, 3)), "num 2");
  ASSERT_EQ(book.problems().size(), 3u);
  EXPECT_EQ(book.problems()[0],
            "A1: formula Table1[Hours] shows #NAME?: the file's formula cannot be read");
  EXPECT_EQ(book.problems()[1].substr(0, 33), "B1: formula SUM({1,2;3}) shows #N");
  EXPECT_EQ(book.problems()[2], "C1: no function NOSUCH: shows #NAME?");
  // Set again, the functions' part is made anew, not repeated.
  book.setFunctions(&functions);
  EXPECT_EQ(book.problems().size(), 3u);
  book.setFunctions(nullptr);
  EXPECT_EQ(book.problems().size(), 2u);
  // Written back as the file had it.
  const host::SheetData out = held(book.sheetData(0));
  EXPECT_TRUE(out.cells[0].isFormula && out.cells[0].unreadable);
  EXPECT_EQ(out.cells[0].formula, "Table1[Hours]");
}

// A reference to another workbook is #REF!, its text kept to be written back, and said.
TEST(SheetsTest, OtherWorkbooksAreRefNamed) {
  FakeFunctions functions;
  const char* formulas[] = {"[1]Log!A1+1", "SUM('C:\\dir\\[Book.xlsx]Log'!A1:B2)", "[2]!Rate",
                            "1+[1]Log!#REF!"};
  std::vector<std::string> row(std::begin(formulas), std::end(formulas));
  for (auto& f : row) f = "=" + f;
  host::BookData data = bookOf({sheetOf("Log", {row})});
  Workbook book = Workbook::fromData(std::move(data), "book.xlsx");
  book.setFunctions(&functions);
  const host::SheetData out = held(book.sheetData(0));
  ASSERT_EQ(book.problems().size(), std::size(formulas));
  for (std::size_t i = 0; i < std::size(formulas); ++i) {
    EXPECT_EQ(describe(book.cellValue(0, 0, static_cast<std::int32_t>(i))), "err 23") << formulas[i];
    EXPECT_EQ(out.cells[i].formula, formulas[i]);
    EXPECT_NE(book.problems()[i].find("shows #REF!: a reference to another workbook"),
              std::string::npos)
        << book.problems()[i];
  }
  EXPECT_NE(book.problems()[0].find("(" "[1]Log!)"), std::string::npos) << book.problems()[0];
  // Not a workbook's: no ']' or no sheet after it.
  for (const char* broken : {"=[1Log!A1", "=[1]", "=[1] Log!A1"}) {
    EXPECT_THROW(host::csvBook(std::string(broken), "book.csv"), host::InputError) << broken;
  }
}

// What a file may hold to hurt us gives an error value and a word on what, in bounded time.
TEST(SheetsTest, HostileFormulasGiveErrorValues) {
  FakeFunctions functions;
  auto repeated = [](const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
  };
  std::string args255 = "=SUM(1" + repeated(",1", 254) + ")";
  std::string union300 = "=SUM((A1" + repeated(",A1", 299) + "))";
  struct Case {
    std::string formula;
    const char* expected;
    const char* problem;  // what stderr says of it, or null for nothing
  } const cases[] = {
      {"=" + repeated("(", 10000) + "1" + repeated(")", 10000), "err 29", "nested too deeply"},
      {"=" + repeated("-", 10000) + "1", "err 29", "nested too deeply"},
      {"=" + repeated("SUM(", 10000) + "1" + repeated(")", 10000), "err 29", "nested too deeply"},
      {args255, "num 255", nullptr},
      {union300, "err 29", "nested too deeply"},
      {"=SUM('B:A'!A1)", "num 2", nullptr},
      // element by element: {100,200;300,400}
      {"=SUM(" + repeated("{1,2;3,4}+", 100) + "0)", "num 1000", nullptr},
  };
  for (const Case& c : cases) {
    Workbook book = Workbook::fromData(
        bookOf({sheetOf("A", {{"1", c.formula}}), sheetOf("B", {{"1"}})}), "book.xlsx");
    book.setFunctions(&functions);
    EXPECT_EQ(describe(book.cellValue(0, 0, 1)), c.expected) << c.formula.substr(0, 40);
    if (c.problem == nullptr) {
      EXPECT_TRUE(book.problems().empty()) << c.formula.substr(0, 40);
    } else {
      ASSERT_EQ(book.problems().size(), 1u) << c.formula.substr(0, 40);
      EXPECT_NE(book.problems()[0].find(c.problem), std::string::npos) << book.problems()[0].substr(0, 80);
    }
  }
}

// A sheet reaches XFD1048576; its cells beyond IV65536 are few and kept aside: every formula reads
// them where they lie (a whole column or row, a criterion, a lookup, the dependency walk), formulas
// among them are computed, and the sheet's bulk stays as small as its near cells make it.
TEST(SheetsTest, CellsFarOutAreReadAndComputedWithoutGrowingTheSheet) {
  constexpr std::int32_t lastRow = 1048575, lastColumn = 16383;
  host::SheetData sheet = sheetOf("S", {{"1", "3", "=A1048576+XFD1+XFD1048576+IW70000"},
                                        {"2", "", "=SUM(A:A)"},
                                        {"", "", "=COUNTIF(A:A,\">5\")"},
                                        {"", "", "=COUNTIF(A:A,\"\")"},
                                        {"", "", "=SUMIF(1:1,\">=20\")"},
                                        {"", "", "=MATCH(10,A:A,0)"},
                                        {"", "", "=COUNTBLANK(XFD:XFD)"},
                                        {"", "", "=SUMIFS(XFD:XFD,A:A,\">5\")"},
                                        {"", "", "=SUM(IW:IW)+COUNT(A65537:XFD1048576)"}});
  const auto farCell = [&](std::int32_t row, std::int32_t column, const std::string& text) {
    host::CellData& c = sheet.cells.emplace_back();
    c.row = row;
    c.column = column;
    c.isFormula = text[0] == '=';
    if (c.isFormula) c.formula = text.substr(1);
    else c.value = host::typedValue(text);
  };
  farCell(lastRow, lastColumn, "=SUM(A1:B2)");  // before the cells it reads, and the file's order
  farCell(lastRow, 0, "10");
  farCell(0, lastColumn, "20");
  farCell(69999, 256, "=XFD1048576*2");
  Workbook book = Workbook::fromData(bookOf({sheet}), "far.xlsx");
  struct Case {
    std::int32_t row, column;
    const char* expected;
  } const cases[] = {
      {0, 2, "num 48"},  // 10 + 20 + 6 + 12
      {1, 2, "num 13"},
      {2, 2, "num 1"},
      {3, 2, "num 1048573"},
      {4, 2, "num 68"},  // C1 and XFD1
      {5, 2, "num 1048576"},
      {6, 2, "num 1048574"},
      {7, 2, "num 6"},
      {8, 2, "num 15"},  // IW70000; A1048576, IW70000, XFD1048576
      {lastRow, lastColumn, "num 6"},
      {69999, 256, "num 12"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(describe(book.cellValue(c.row, c.column)), c.expected) << c.row << "," << c.column;
  EXPECT_EQ(book.rows(), lastRow + 1);
  EXPECT_EQ(book.columns(), lastColumn + 1);
  EXPECT_EQ(book.heldCells(), 9u * 3u + 4u);  // A1:C9 in bulk, and the four far out
  // Handed to a writer row by row, far cells where they lie.
  std::vector<std::string> places;
  for (const host::CellData& c : held(book.sheetData(0)).cells)
    places.push_back(host::cellName(c.row, c.column) + (c.isFormula ? "=" + c.formula : ""));
  EXPECT_EQ(places, (std::vector<std::string>{
                        "A1", "B1", "C1=A1048576+XFD1+XFD1048576+IW70000", "XFD1", "A2",
                        "C2=SUM(A:A)", "C3=COUNTIF(A:A,\">5\")", "C4=COUNTIF(A:A,\"\")",
                        "C5=SUMIF(1:1,\">=20\")", "C6=MATCH(10,A:A,0)", "C7=COUNTBLANK(XFD:XFD)",
                        "C8=SUMIFS(XFD:XFD,A:A,\">5\")", "C9=SUM(IW:IW)+COUNT(A65537:XFD1048576)",
                        "IW70000=XFD1048576*2", "A1048576", "XFD1048576=SUM(A1:B2)"}));

  // A lone cell at the last place: the sheet holds it alone, and calculates it.
  host::SheetData lone;
  lone.name = "Lone";
  host::CellData& c = lone.cells.emplace_back();
  c.row = lastRow;
  c.column = lastColumn;
  c.isFormula = true;
  c.formula = "ROW()+COLUMN()";
  Workbook alone = Workbook::fromData(bookOf({lone}), "lone.xlsx");
  EXPECT_EQ(alone.heldCells(), 1u);
  alone.calculate();
  EXPECT_TRUE(alone.isCalculated(lastRow, lastColumn));
  EXPECT_EQ(describe(alone.cellValue(lastRow, lastColumn)), "num 1064960");
  // As CSV, its row alone is that long.
  const std::string csv = host::sheetCsv(alone);
  EXPECT_EQ(csv.size(), std::size_t{lastRow} + lastColumn + 8);
  EXPECT_EQ(csv.substr(csv.size() - 10), ",,1064960\n");
}

TEST(SheetsTest, BooksThatCannotBeHeld) {
  struct Case {
    host::BookData data;
    const char* message;
  };
  host::BookData distant = bookOf({sheetOf("A", {{"1"}})});
  distant.sheets[0].cells[0].column = 16384;
  Case cases[] = {
      {bookOf({}), "book.xlsx: the workbook has no sheet"},
      {bookOf({sheetOf("Log", {{"1"}}), sheetOf("LOG", {{"2"}})}),
       "book.xlsx: two sheets are named LOG"},
      {std::move(distant), "book.xlsx: sheet A: cell XFE1 lies beyond XFD1048576, the sheet's reach"},
  };
  for (Case& c : cases) {
    EXPECT_TRUE(support::throwsWith<host::InputError>(
        [&] { Workbook::fromData(std::move(c.data), "book.xlsx"); }, std::string(c.message)));
  }
}

TEST(FormulaTextTest, ReadsBackToTheSameFormula) {
  const host::SheetNames sheets{"Punch log", "Shifts", "AB1", "It's"};
  struct Case {
    const char* text;
    const char* written;  // nullptr: the text itself
  } const cases[] = {
      {"A1+B2*C3", nullptr},
      {"(A1+B2)*C3", nullptr},
      {"A1-(B1-C1)", nullptr},
      {"A1-B1-C1", nullptr},
      {"2^3^2", nullptr},
      {"2^(3^2)", nullptr},
      {"-A1^2", nullptr},
      {"-(A1^2)", nullptr},
      {"(-A1)^2", "-A1^2"},
      {"2^-1", nullptr},
      {"1-(-2)", "1--2"},
      {"(A1+1)%", nullptr},
      {"A1&\"say \"\"hi\"\"\"", nullptr},
      {"A1=B1<>(C1<D1)", nullptr},
      {"SUM(A1:B2,,3)", nullptr},
      {"IF(A1,,)", nullptr},
      {"'Punch log'!$A$1:B$2+Shifts!A1", nullptr},
      {"'AB1'!A1+'It''s'!$C3", nullptr},
      {"Nowhere!A1", "#REF!"},
      {"TRUE+#N/A", nullptr},
      {"0.5%", "0.005"},
      {" A1 + 1", "A1+1"},
      {"SUM(A:A,$B:$D,c:IV,3:3,$5:$65536)", "SUM(A:A,$B:$D,C:IV,3:3,$5:$65536)"},
      {"Shifts!C:C+'It''s'!$2:2", nullptr},
      {"SUM(D:B)", nullptr},
      {"SUM(\n1:1 )", "SUM(1:1)"},
      {"Shifts!#REF!", "#REF!"},
      {"SUM({1,-2.5;\"a\"\"b\",TRUE})+{#N/A}", nullptr},
      {"{ 1 ; 2 }", "{1;2}"},
      {"SUM(A1:C3 B2:D4)", nullptr},
      {"-A1 Shifts!B1:C2", nullptr},
      {"(A1 B1)%", "A1 B1%"},
      {"(A1:B2 A:A) 2:2", "A1:B2 A:A 2:2"},
      {"SUM('Punch log:Shifts'!$A$1:B2)", nullptr},
      {"SUM('Shifts:AB1'!A1)", nullptr},
      {"SUM('AB1:Shifts'!A1)", "SUM('Shifts:AB1'!A1)"},
      {"SUM(Shifts:Shifts!C:C)", "SUM(Shifts!C:C)"},
      {"SUM(Shifts:Nowhere!A1)", "SUM(#REF!)"},
      {"SUM((A1,B2:C3,Shifts!D4))", nullptr},
      {"SUM(( A1 , (B2,C3) ))", "SUM((A1,(B2,C3)))"},
      // Structured references, as the spreadsheet writes them in its files.
      {"SUM(Shifts_1[[#This Row],[Hours]:[Rate]])*T.x[[#Headers],[#Data],[It''s '#1]]", nullptr},
      {"[@Hours]+Table1[@[Cost '[EUR']]]",
       "[[#This Row],[Hours]]+Table1[[#This Row],[Cost '[EUR']]]"},
      {"SUM(Table1[ [#Data] ,[#Totals], [ A ]:[B] ])", "SUM(Table1[[#Data],[#Totals],[A]:[B]])"},
      {"Table1[#All] Table1[Hours]+Table1[]", "Table1[[#All]] Table1[[Hours]]+Table1[]"},
      {"Table1[@]", "Table1[[#This Row]]"},
  };
  for (const Case& c : cases) {
    const host::ParsedFormula f = host::parseFormula(c.text, 4, 2, &sheets);
    const std::string written = host::formulaText(f.shape, f.parameters.data(), sheets, 4, 2);
    EXPECT_EQ(written, c.written != nullptr ? c.written : c.text);
    const host::ParsedFormula again = host::parseFormula(written, 4, 2, &sheets);
    EXPECT_EQ(host::formulaText(again.shape, again.parameters.data(), sheets, 4, 2), written);
  }
}

TEST(FormulaTextTest, MovesRelativeReferencesWithTheCell) {
  const host::SheetNames sheets{"Shifts"};
  EXPECT_EQ(host::moveFormula("A1+$B$2+Shifts!C$3+SUM($A1:B2)", sheets, 0, 0, 2, 1),
            "B3+$B$2+Shifts!D$3+SUM($A3:C4)");
  EXPECT_EQ(host::moveFormula("A3", sheets, 5, 5, 0, 0), "#REF!");  // moved off the sheet
  EXPECT_EQ(host::moveFormula("IV1", sheets, 0, 0, 0, 1), "IW1");
  EXPECT_EQ(host::moveFormula("XFD1", sheets, 0, 0, 0, 1), "#REF!");
  EXPECT_EQ(host::moveFormula("A1048576", sheets, 0, 0, 1, 0), "#REF!");
  EXPECT_EQ(host::moveFormula("SUM(A:$B,3:$4)", sheets, 0, 0, 2, 1), "SUM(B:$B,5:$4)");
  EXPECT_EQ(host::moveFormula("SUM(B:C)", sheets, 0, 5, 0, 0), "SUM(#REF!)");
  EXPECT_EQ(host::moveFormula("SUM(2:2)", sheets, 5, 0, 0, 0), "SUM(#REF!)");
  EXPECT_THROW(host::moveFormula("SUM(", sheets, 0, 0, 1, 1), host::ParseError);
  // What the reader refuses in a structured reference.
  for (const char* bad : {"T[[#Headers],[#Totals]]", "T[[#This Row],[#Data]]", "T[#Nothing]",
                          "T[[A]", "T[[#All],[#All]]", "T[[A],[B]]", "T[[A]:B]", "T[[]]",
                          "T[[A]:[B]:[C]]", "[[[A]]]"}) {
    EXPECT_THROW(host::parseFormula(bad), host::ParseError) << bad;
  }
}

// Every formula of the tree's workbooks, written out and read back, gives the same sheet.
TEST(FormulaTextTest, TheTreesWorkbooksSurviveBeingWrittenOut) {
  FakeFunctions functions;
  std::size_t books = 0;
  for (const char* folder : {"tests/workbooks", "examples"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(TALLYHAND_SOURCE_DIR) / folder)) {
      if (entry.path().extension() != ".csv" ||
          std::filesystem::exists(std::filesystem::path(entry.path()).replace_extension(".error")))
        continue;
      SCOPED_TRACE(entry.path().string());
      Workbook original = host::readBook(entry.path().string());
      original.setFunctions(&functions);
      host::BookData data;
      data.sheets.push_back(held(original.sheetData(0)));
      for (host::CellData& c : data.sheets[0].cells) {
        if (c.isFormula) c.value = Value{};
      }
      Workbook copy = Workbook::fromData(std::move(data), "copy.xlsx");
      copy.setFunctions(&functions);
      // Trailing empty rows and columns of a CSV hold nothing to keep.
      for (std::int32_t r = 0; r < original.rows(); ++r) {
        for (std::int32_t c = 0; c < original.columns(); ++c) {
          ASSERT_EQ(describe(copy.cellValue(r, c)), describe(original.cellValue(r, c)))
              << host::cellName(r, c);
        }
      }
      ++books;
    }
  }
  EXPECT_GT(books, 10u);
}

// A file is read in pieces of 1 MiB: a record cut at any byte by a piece's end reads as it does
// from the text whole.
TEST(CsvFileTest, RecordsCutByThePiecesReadWhole) {
  constexpr std::size_t piece = 1 << 20;
  const std::string tricky = "\"a,\"\"b\"\"\r\nc\",d\r\n\"\"\"\"\r";
  const std::string path =
      (std::filesystem::temp_directory_path() / "tallyhand-pieces.csv").string();
  auto records = [](auto&& forEach) {
    std::vector<std::vector<std::string>> out;
    forEach([&](const std::vector<std::string>& fields) { out.push_back(fields); });
    return out;
  };
  for (std::size_t cut = 0; cut <= tricky.size(); ++cut) {
    // One long padding record, so that the piece ends `cut` bytes into the tricky records.
    std::string text = "\xEF\xBB\xBF";
    const std::size_t padding = piece - text.size() - cut;
    text += std::string(padding - 1, 'x') + "\n";
    text += tricky + "last";
    std::ofstream(path, std::ios::binary) << text;
    const auto fromFile = records(
        [&](const auto& f) { host::forEachCsvRecordInFile(path, f); });
    const auto fromText = records([&](const auto& f) { host::forEachCsvRecord(text, path, f); });
    ASSERT_EQ(fromFile, fromText) << "cut " << cut;
    ASSERT_EQ(fromFile[fromFile.size() - 3], (std::vector<std::string>{"a,\"b\"\r\nc", "d"}));
  }
  // A quoted field left open is named by its byte in the file, past the first piece too.
  std::ofstream(path, std::ios::binary) << std::string(piece + 5, '\n') << "x,\"open";
  const auto open = support::caught<host::InputError>(
      [&] { host::forEachCsvRecordInFile(path, [](const std::vector<std::string>&) {}); });
  ASSERT_TRUE(open) << "an open quote passed";
  EXPECT_NE(std::string(open->what()).find("row 1048582, column 2 (B1048582): a quoted field is "
                                           "not closed (it opens at byte 1048584)"),
            std::string::npos)
      << open->what();
  std::filesystem::remove(path);
  EXPECT_THROW(host::forEachCsvRecordInFile(path, [](const std::vector<std::string>&) {}),
               host::InputError);
}

}  // namespace
