// The sheet's functions on a small sheet, by the values the spreadsheet's own documentation gives,
// where LibreOffice (which the differential test runs against) gives another or none; and what
// needs more than one call to see: SUBTOTAL leaving subtotals out, RAND's seed.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "host/cli/books.h"
#include "host/core/typed_entry.h"
#include "host/engine/workbook.h"
#include "host/functions/function_library.h"
#include "tests/support/host_values.h"

namespace {

using host::Value;

// The four helpers below build expected values for the tables.
Value number(double n) { return Value::ofNumber(n); }
Value boolean(bool b) { return Value::ofBoolean(b); }
Value text(std::string t) { return Value::ofText(std::move(t)); }
// The name is dereferenced unchecked, so it must be an error name errorFromText knows.
Value error(const char* name) { return Value::ofError(*host::errorFromText(name)); }

// A1:E3. B2 is a subtotal, which SUBTOTAL over it leaves out; C2 the text "12"; D2 a character
// beyond U+FFFF between two letters (four UTF-16 units).
const char* const sheet =
    "10,TRUE,abc,,=1/0\n"
    "20,\"=SUBTOTAL(9,A1:A1)\",\"=\"\"12\"\"\",x\xF0\x9F\x98\x80y,=NA()\n"
    "30,FALSE,Apple,2.5,\n";

// Holds a formula without its leading "=" and the value it must give.
struct Row {
  // The formula is evaluated by the workbook as text, standing in no cell.
  const char* formula;
  Value expected;
};

// The table is built once, on first call, and shared by later calls.
const std::vector<Row>& rows() {
  // Ranges read A1:A3 as 10, 20, 30, so PRODUCT(A1:A3,2) is 10*20*30*2 = 12000. SUM(A1:B3) is 70
  // because B2's subtotal adds 10 while TRUE and FALSE add nothing, and SUBTOTAL(9,A1:B3) is 60
  // since it skips B2. COUNTBLANK(A1:E3) counts D1 and E3. AVERAGEA(A1:C1) averages 10, TRUE as 1
  // and "abc" as 0, giving 11/3. SUMIF matches "a*" against abc and Apple but not "12", giving
  // 10+30 = 40. LEN(D2) is 1+2+1 = 4, and LEFT(D2,2) keeps only x, since the second unit is half
  // of a pair.
  static const std::vector<Row> table{
      // Arithmetic.
      {"INT(-2.5)", number(-3)},
      {"TRUNC(-2.57,1)", number(-2.5)},
      {"MOD(-3,2)", number(1)},
      {"MOD(3,-2)", number(-1)},
      {"MOD(1,0)", error("#DIV/0!")},
      {"MOD(6,0.99)", number(6 - 0.99 * std::floor(6 / 0.99))},
      {"QUOTIENT(-10,3)", number(-3)},
      {"QUOTIENT(1,0)", error("#DIV/0!")},
      {"ROUNDUP(3.14159,3)", number(3.142)},
      {"ROUNDUP(-3.14159,1)", number(-3.2)},
      {"ROUNDDOWN(-3.14159,1)", number(-3.1)},
      {"ROUNDUP(31415.92654,-2)", number(31500)},
      {"ROUNDDOWN(0.3/0.1,0)", number(3)},
      {"MROUND(10,3)", number(9)},
      {"MROUND(-10,-3)", number(-9)},
      {"MROUND(1.3,0.2)", number(1.4)},
      {"MROUND(5,-2)", error("#NUM!")},
      {"CEILING(-2.5,-2)", number(-4)},
      {"CEILING(-2.5,2)", number(-2)},
      {"CEILING(0.234,0.01)", number(0.24)},
      {"CEILING(2.5,-2)", error("#NUM!")},
      {"FLOOR(-2.5,-2)", number(-2)},
      {"FLOOR(1.58,0.1)", number(1.5)},
      {"FLOOR(2.5,0)", error("#DIV/0!")},
      {"CEILING.MATH(-5.5,2,-1)", number(-6)},
      {"FLOOR.MATH(-5.5,2,-1)", number(-4)},
      {"FLOOR.MATH(-8.1,2)", number(-10)},
      {"EVEN(-1)", number(-2)},
      {"ODD(2)", number(3)},
      {"ODD(0)", number(1)},
      {"POWER(0,0)", error("#NUM!")},
      {"LOG(8,2)", number(3)},
      {"LOG(86,1)", error("#DIV/0!")},
      {"LN(0)", error("#NUM!")},
      {"PRODUCT(A1:A3,2)", number(12000)},
      {"SUMPRODUCT(A1:A3,A1:A3)", number(1400)},
      {"SUMPRODUCT(A1:A3,A1:A2)", error("#VALUE!")},
      {"FACT(1.9)", number(1)},
      {"GCD(24,36)", number(12)},
      {"LCM(4,6)", number(12)},
      {"GCD(C1)", error("#VALUE!")},
      {"ATAN2(1,1)", number(std::numbers::pi / 4)},
      {"ATAN2(0,0)", error("#DIV/0!")},
      {"_xlfn.CEILING.MATH(24.3,5)", number(25)},
      {"COM.MICROSOFT.IFS(FALSE,1,TRUE,2)", number(2)},
      // Aggregates: a truth value in a range is no number.
      {"SUM(A1:B3)", number(70)},
      {"AVERAGE(B1)", error("#DIV/0!")},
      {"AVERAGEA(A1:C1)", number(11.0 / 3)},
      {"COUNTA(A1:D1)", number(3)},
      {"COUNTBLANK(A1:E3)", number(2)},
      {"MEDIAN(1,2,3,4)", number(2.5)},
      {"MODE(1,2,2,3,3)", number(2)},
      {"MODE(1,2,3)", error("#N/A")},
      {"LARGE(A1:A3,4)", error("#NUM!")},
      {"RANK(25,A1:A3)", error("#N/A")},
      {"RANK(30,A1:A3,1)", number(3)},
      {"STDEV(2,4,4,4,5,5,7,9)", number(std::sqrt(32.0 / 7))},
      {"STDEVP(2,4,4,4,5,5,7,9)", number(2)},
      {"VARP(1,2,3,4)", number(1.25)},
      {"STDEV(1)", error("#DIV/0!")},
      {"SUBTOTAL(9,A1:B3)", number(60)},
      {"SUBTOTAL(109,A1:A3)", number(60)},
      {"SUBTOTAL(0,A1)", error("#VALUE!")},
      // Criteria.
      {"SUMIF(C1:C3,\"a*\",A1:A3)", number(40)},
      {"SUMIF(A1:A3,\">15\")", number(50)},
      {"SUMIFS(A1:A3,A1:A3,\">10\",A1:A3,\"<30\")", number(20)},
      {"SUMIFS(A1:A3,A1:A2,\">0\")", error("#VALUE!")},
      {"COUNTIFS(A1:A3,\">=20\",C1:C3,\"apple\")", number(1)},
      {"AVERAGEIF(A1:A3,\">100\")", error("#DIV/0!")},
      {"MAXIFS(A1:A3,C1:C3,\"<>abc\")", number(30)},
      {"MINIFS(A1:A3,C1:C3,\"zzz\")", number(0)},
      {"COUNTIF(A1:E3,E2)", number(1)},
      // Logical and information.
      {"IFS(FALSE,1,TRUE,2)", number(2)},
      {"IFS(FALSE,1)", error("#N/A")},
      {"SWITCH(3,1,\"a\",\"none\")", text("none")},
      {"SWITCH(3,1,\"a\")", error("#N/A")},
      {"XOR(TRUE,FALSE,TRUE)", boolean(false)},
      {"IFNA(E2,\"na\")", text("na")},
      {"IFNA(E1,\"na\")", error("#DIV/0!")},
      {"ISNUMBER(B1)", boolean(false)},
      {"ISERR(E2)", boolean(false)},
      {"ISREF(A1)", boolean(true)},
      {"ISREF(1)", boolean(false)},
      {"ISFORMULA(B2)", boolean(true)},
      {"ISFORMULA(A1)", boolean(false)},
      {"ISEVEN(TRUE)", error("#VALUE!")},
      {"ISODD(3.9)", boolean(true)},
      {"N(B1)", number(1)},
      {"T(A1)", text("")},
      {"ERROR.TYPE(E1)", number(2)},
      {"ERROR.TYPE(1)", error("#N/A")},
      {"TYPE(B1)", number(4)},
      {"TYPE(A1:A2)", number(64)},
      // Text, counted in UTF-16 units.
      {"LEN(D2)", number(4)},
      {"LEFT(D2,2)", text("x")},
      {"MID(D2,2,2)", text("\xF0\x9F\x98\x80")},
      {"LEN(TRUE)", number(4)},
      {"LEFT(\"abc\",-1)", error("#VALUE!")},
      {"MID(\"abc\",0,1)", error("#VALUE!")},
      {"CONCATENATE(\"a\",1,TRUE)", text("a1TRUE")},
      {"TEXTJOIN(\"-\",TRUE,A1:D1)", text("10-TRUE-abc")},
      {"TRIM(\"  a   b  \")", text("a b")},
      {"UPPER(\"stra\xC3\x9F" "e\")", text("STRA\xC3\x9F" "E")},
      {"LOWER(\"\xC3\x84" "B\")", text("\xC3\xA4" "b")},
      {"PROPER(\"2-way o'neil\")", text("2-Way O'Neil")},
      {"FIND(\"M\",\"Miriam McGovern\",3)", number(8)},
      {"FIND(\"\",\"abc\",2)", number(2)},
      {"FIND(\"\",\"\")", error("#VALUE!")},
      {"SEARCH(\"p?o\",\"a proof\")", number(3)},
      {"SEARCH(\"~?\",\"a?b\")", number(2)},
      {"SUBSTITUTE(\"Quarter 1, 2011\",\"1\",\"2\",3)", text("Quarter 1, 2012")},
      {"SUBSTITUTE(\"a\",\"a\",\"b\",0)", error("#VALUE!")},
      {"REPLACE(\"abcdefghijk\",6,5,\"*\")", text("abcde*k")},
      {"REPT(\"x\",40000)", error("#VALUE!")},
      {"CHAR(128)", text("\xE2\x82\xAC")},
      {"CHAR(0)", error("#VALUE!")},
      {"CODE(\"\xE2\x82\xAC\")", number(128)},
      {"CODE(\"\xC3\x84\")", number(196)},
      {"CODE(\"\")", error("#VALUE!")},
      {"CLEAN(CHAR(9)&\"text\"&CHAR(10))", text("text")},
      {"FIXED(1234.567,-1)", text("1,230")},
      {"FIXED(-1234.567,-1,TRUE)", text("-1230")},
      {"DOLLAR(-1234.567,-2)", text("($1,200)")},
      {"DOLLAR(99.888)", text("$99.89")},
  };
  // The table is returned by reference to the static, so it stays valid for the whole run.
  return table;
}

// Two numbers match within 1e-14 of the expected value's size, or absolutely below magnitude 1.
// For 0.24 the allowed gap is 1e-14; for 12000 it is 1.2e-10. Any other pair must describe alike,
// so a number never equals text or an error.
bool same(const Value& a, const Value& b) {
  if (a.kind() == Value::Kind::Number && b.kind() == Value::Kind::Number)
    return std::fabs(a.number() - b.number()) <= 1e-14 * std::max(1.0, std::fabs(b.number()));
  return support::describe(a) == support::describe(b);
}

TEST(SheetFunctions, TheSpreadsheetsDocumentedValues) {
  // The CSV text fills A1:E3 of a workbook whose one sheet takes its name from the file; cells
  // starting "=" hold formulas.
  host::Workbook book = host::csvBook(sheet, "book.csv");
  for (const Row& r : rows()) {
    Value got = book.evaluateText(r.formula);
    // A formula such as OFFSET(A1,2,1) gives a reference. It is compared by the value of its first
    // cell, read by zero-based sheet, row and column.
    if (got.kind() == Value::Kind::Reference)  // as its cell would show it
      got = book.cellValue(got.area().sheet, got.area().firstRow, got.area().firstColumn);
    EXPECT_TRUE(same(got, r.expected))
        << "=" << r.formula << ": " << support::describe(got) << ", not "
        << support::describe(r.expected);
  }
}

// SUBTOTAL over a column of items and their subtotals counts each item once.
TEST(SheetFunctions, SubtotalLeavesSubtotalsOut) {
  // A3 subtotals A1:A2 to 3 and A5 subtotals A4 to 4. A6 sums A1:A5 without them, 1+2+4 = 7, while
  // A7's SUM counts them, 1+2+3+4+4 = 14.
  host::Workbook book = host::csvBook(
      "1\n2\n\"=SUBTOTAL(9,A1:A2)\"\n4\n\"=SUBTOTAL(9,A4:A4)\"\n\"=SUBTOTAL(9,A1:A5)\"\n"
      "\"=SUM(A1:A5)\"\n",
      "book.csv");
  // Rows and columns are zero based: (5, 0) is A6, the outer SUBTOTAL.
  EXPECT_EQ(support::describe(book.cellValue(5, 0)), "7");
  EXPECT_EQ(support::describe(book.cellValue(6, 0)), "14");
}

// Dates by the spreadsheet's documented values and its 1900 calendar: day 0, and day 60 the
// February 29, 1900 it keeps. A1:C1, A2:B2 and A3:C3 hold the documentation's holidays.
TEST(SheetFunctions, DatesAndTimes) {
  // Each line is a set of holiday serials, read from A1:C1, A2:B2 and A3:C3 by the NETWORKDAYS and
  // WORKDAY rows.
  host::Workbook book = host::csvBook("41235,41247,41295\n38719,38733\n39778,39786,39834\n",
                                      "book.csv");
  book.setNow(40544.75);  // 2011-01-01 18:00
  // Months and days past their ends roll over. DATE(1900,3,0) is the day before March 1, serial
  // 60, the same as DATE(1900,2,29), and DATE(1900,1,0) is day 0. One day earlier,
  // DATE(1900,1,-1), is out of range. TIME wraps hours past a day, so TIME(25,0,0) is 1/24.
  // TIME(0,750,0) is 750 minutes, 12.5 hours, 0.520833 of a day. TODAY and NOW read the time set
  // above, and TODAY drops its .75.
  const std::vector<Row> table{
      {"DATE(108,1,2)", number(39449)},
      {"DATE(2008,14,2)", number(39846)},
      {"DATE(2008,1,-15)", number(39432)},
      {"DATE(1900,2,29)", number(60)},
      {"DATE(1900,3,0)", number(60)},
      {"DATE(1900,3,1)", number(61)},
      {"DATE(1900,1,0)", number(0)},
      {"DATE(1900,1,-1)", error("#NUM!")},
      {"DATE(10000,1,1)", error("#NUM!")},
      {"DATE(9999,12,32)", error("#NUM!")},
      {"DATE(-1,1,1)", error("#NUM!")},
      {"DATE(2024,1,1E+300)", error("#NUM!")},
      {"YEAR(60)&\"-\"&MONTH(60)&\"-\"&DAY(60)", text("1900-2-29")},
      {"YEAR(0)&\"-\"&MONTH(0)&\"-\"&DAY(0)", text("1900-1-0")},
      {"DAY(61)", number(1)},
      {"YEAR(-1)", error("#NUM!")},
      {"YEAR(2958466)", error("#NUM!")},
      {"YEAR(2958465.9)", number(9999)},
      {"WEEKDAY(0)", number(7)},
      {"WEEKDAY(1)", number(1)},
      {"WEEKDAY(60)", number(4)},
      {"WEEKDAY(DATE(2008,2,14))", number(5)},
      {"WEEKDAY(DATE(2008,2,14),2)", number(4)},
      {"WEEKDAY(DATE(2008,2,14),3)", number(3)},
      {"WEEKDAY(DATE(2008,2,14),16)", number(6)},
      {"WEEKDAY(DATE(2008,2,14),4)", error("#NUM!")},
      {"TIME(12,0,0)", number(0.5)},
      {"TIME(16,48,10)", number(60490.0 / 86400)},
      {"TIME(0,750,0)", number(0.5208333333333334)},
      {"TIME(25,0,0)", number(1.0 / 24)},
      {"TIME(0,0,-1)", error("#NUM!")},
      {"TIME(32768,0,0)", error("#NUM!")},
      {"HOUR(0.7)", number(16)},
      {"MINUTE(\"12:45:00 PM\")", number(45)},
      {"SECOND(\"4:48:18 PM\")", number(18)},
      {"HOUR(0.99999999)", number(0)},
      {"HOUR(-0.5)", error("#NUM!")},
      {"WEEKNUM(DATE(2012,3,9))", number(10)},
      {"WEEKNUM(DATE(2012,3,9),2)", number(11)},
      {"WEEKNUM(DATE(2012,3,9),21)", number(10)},
      {"WEEKNUM(DATE(2012,3,9),3)", error("#NUM!")},
      {"ISOWEEKNUM(DATE(2012,3,9))", number(10)},
      {"ISOWEEKNUM(DATE(2021,1,1))", number(53)},
      {"ISOWEEKNUM(DATE(2019,12,30))", number(1)},
      {"EDATE(DATE(2011,1,15),1)", number(40589)},
      {"EDATE(DATE(2011,1,15),-1)", number(40527)},
      {"EDATE(DATE(2011,1,31),1)", number(40602)},
      {"EDATE(1,1E+10)", error("#NUM!")},
      {"EOMONTH(DATE(2011,1,1),1)", number(40602)},
      {"EOMONTH(DATE(2011,1,1),-3)", number(40482)},
      {"EOMONTH(1,-1)", error("#NUM!")},
      {"DATEDIF(DATE(2001,1,1),DATE(2003,1,1),\"Y\")", number(2)},
      {"DATEDIF(DATE(2001,6,1),DATE(2002,8,15),\"D\")", number(440)},
      {"DATEDIF(DATE(2001,6,1),DATE(2002,8,15),\"yd\")", number(75)},
      {"DATEDIF(DATE(2001,6,1),DATE(2002,8,15),\"YM\")", number(2)},
      {"DATEDIF(DATE(2001,6,20),DATE(2002,8,15),\"M\")", number(13)},
      {"DATEDIF(DATE(2011,1,31),DATE(2011,3,1),\"MD\")", number(-2)},
      {"DATEDIF(2,1,\"D\")", error("#NUM!")},
      {"DATEDIF(1,2,\"W\")", error("#NUM!")},
      {"DAYS(DATE(2021,3,15),DATE(2021,2,1))", number(42)},
      {"DAYS(\"3/15/11\",\"2/1/11\")", number(42)},
      {"DATEVALUE(\"8/22/2011\")", number(40777)},
      {"DATEVALUE(\"22-MAY-2011\")", number(40685)},
      {"DATEVALUE(\"2011/02/23\")", number(40597)},
      {"DATEVALUE(\"5-JUL\")", number(40729)},
      {"DATEVALUE(\"1900-02-29\")", number(60)},
      {"DATEVALUE(\"2011-02-29\")", error("#VALUE!")},
      {"DATEVALUE(\"garbage\")", error("#VALUE!")},
      {"TIMEVALUE(\"2:24 AM\")", number(0.1)},
      {"TIMEVALUE(\"22-Aug-2011 6:35 AM\")", number((6 * 60 + 35) / 1440.0)},
      {"TIMEVALUE(\"noon\")", error("#VALUE!")},
      {"YEAR(\"2011-07-05\")", number(2011)},
      {"NETWORKDAYS(DATE(2012,10,1),DATE(2013,3,1))", number(110)},
      {"NETWORKDAYS(DATE(2012,10,1),DATE(2013,3,1),A1)", number(109)},
      {"NETWORKDAYS(DATE(2012,10,1),DATE(2013,3,1),A1:C1)", number(107)},
      {"NETWORKDAYS(DATE(2013,3,1),DATE(2012,10,1),A1:C1)", number(-107)},
      {"NETWORKDAYS.INTL(DATE(2006,1,1),DATE(2006,1,31))", number(22)},
      {"NETWORKDAYS.INTL(DATE(2006,1,31),DATE(2006,1,1))", number(-22)},
      {"NETWORKDAYS.INTL(DATE(2006,1,1),DATE(2006,2,1),7,A2:B2)", number(22)},
      {"NETWORKDAYS.INTL(DATE(2006,1,1),DATE(2006,2,1),\"0010001\",A2:B2)", number(20)},
      {"NETWORKDAYS.INTL(1,2,8)", error("#NUM!")},
      {"NETWORKDAYS.INTL(1,2,\"001\")", error("#VALUE!")},
      {"WORKDAY(DATE(2008,10,1),151)", number(39933)},
      {"WORKDAY(DATE(2008,10,1),151,A3:C3)", number(39938)},
      {"WORKDAY(DATE(2008,10,1),-10)", number(39708)},
      {"WORKDAY(1,1E+9)", error("#NUM!")},
      {"WORKDAY(100,-1E+9)", error("#NUM!")},
      {"WORKDAY.INTL(DATE(2012,1,1),30,0)", error("#NUM!")},
      {"WORKDAY.INTL(DATE(2012,1,1),90,11)", number(41013)},
      {"WORKDAY.INTL(DATE(2012,1,1),30,17)", number(40944)},
      {"WORKDAY.INTL(DATE(2012,1,1),1,\"1111111\")", error("#VALUE!")},
      {"YEARFRAC(DATE(2012,1,1),DATE(2012,7,30))", number(209.0 / 360)},
      {"YEARFRAC(DATE(2012,1,1),DATE(2012,7,30),1)", number(211.0 / 366)},
      {"YEARFRAC(DATE(2012,1,1),DATE(2012,7,30),3)", number(211.0 / 365)},
      {"YEARFRAC(DATE(2012,1,1),DATE(2012,7,30),5)", error("#NUM!")},
      {"TODAY()", number(40544)},
      {"NOW()", number(40544.75)},
      {"TEXT(NOW(),\"yyyy-mm-dd hh:mm\")", text("2011-01-01 18:00")},
  };
  // None of these formulas gives a reference, so results are compared as they come.
  for (const Row& r : table) {
    const Value got = book.evaluateText(r.formula);
    EXPECT_TRUE(same(got, r.expected))
        << "=" << r.formula << ": " << support::describe(got) << ", not "
        << support::describe(r.expected);
  }
}

// Lookups and references. A1:C5 a table sorted by its first column (C4 empty), E1:E3 numbers
// sorted descending; F4 asks where it is.
TEST(SheetFunctions, LookupsAndReferences) {
  // Row 4's blank third field leaves C4 empty. G1 holds INDIRECT("R[1]C[-5]",FALSE), one row down
  // and five columns left of G1, which is B2. F4 holds ROW()*10+COLUMN().
  host::Workbook book = host::csvBook(
      "1,Apple,0.5,,30,,\"=INDIRECT(\"\"R[1]C[-5]\"\",FALSE)\"\n3,banana,1.5,,20\n5,Cherry,2.5,,10\n7,date,,,,\"=ROW()*10+COLUMN()\"\n"
      "9,fig,4.5\n",
      "book.csv");
  // Approximate lookups take the last first-column value not above the key. VLOOKUP(6,...) stops
  // at 5 and gives Cherry, while 0 lies below 1 and gives #N/A. MATCH with -1 does the same over
  // E1:E3, sorted descending. VLOOKUP(7,A1:C5,3,FALSE)&"x" shows empty C4 joining as empty text.
  // OFFSET(A5,0,0,-5,1) reaches upward to A1:A5, so it sums 1+3+5+7+9 = 25.
  const std::vector<Row> table{
      {"VLOOKUP(5,A1:C5,2)", text("Cherry")},
      {"VLOOKUP(6,A1:C5,2)", text("Cherry")},
      {"VLOOKUP(100,A1:C5,3,TRUE)", number(4.5)},
      {"VLOOKUP(0,A1:C5,2)", error("#N/A")},
      {"VLOOKUP(6,A1:C5,2,FALSE)", error("#N/A")},
      {"VLOOKUP(\"BANANA\",B1:C5,2,FALSE)", number(1.5)},
      {"VLOOKUP(\"b*\",B1:C5,2,FALSE)", number(1.5)},
      {"VLOOKUP(\"3\",A1:C5,2,FALSE)", error("#N/A")},
      {"VLOOKUP(7,A1:C5,3,FALSE)&\"x\"", text("x")},
      {"VLOOKUP(5,A1:C5,4)", error("#REF!")},
      {"VLOOKUP(5,A1:C5,0)", error("#VALUE!")},
      {"VLOOKUP(1/0,A1:C5,2)", error("#DIV/0!")},
      {"HLOOKUP(\"apple\",A1:C5,3,FALSE)", text("Cherry")},
      {"HLOOKUP(\"b\",B1:C5,2)", text("banana")},
      {"LOOKUP(4,A1:A5,B1:B5)", text("banana")},
      {"LOOKUP(4,A1:B5)", text("banana")},
      {"LOOKUP(0,A1:A5,B1:B5)", error("#N/A")},
      {"LOOKUP(9,A1:A5,B1:B3)", text("fig")},
      {"MATCH(5,A1:A5)", number(3)},
      {"MATCH(6,A1:A5,1)", number(3)},
      {"MATCH(25,E1:E3,-1)", number(1)},
      {"MATCH(5,E1:E3,-1)", number(3)},
      {"MATCH(\"fig\",B1:B5,0)", number(5)},
      {"MATCH(\"c*\",B1:B5,0)", number(3)},
      {"MATCH(5,A1:B5,0)", error("#N/A")},
      {"MATCH(0,A1:A5)", error("#N/A")},
      {"INDEX(A1:C5,2,3)", number(1.5)},
      {"INDEX(A1:C1,2)", text("Apple")},
      {"ROWS(INDEX(A1:C5,0,2))", number(5)},
      {"SUM(INDEX(A1:C5,0,1))", number(25)},
      {"SUM(INDEX(A1:C5,2))", number(4.5)},
      {"INDEX(A1:C5,6,1)", error("#REF!")},
      {"INDEX(A1:C5,1,1,2)", error("#REF!")},
      {"INDEX(A1:C5,-1,1)", error("#VALUE!")},
      {"CHOOSE(2,\"a\",\"b\",\"c\")", text("b")},
      {"CHOOSE(4,1,2,3)", error("#VALUE!")},
      {"CHOOSE(1.9,1,1/0)", number(1)},
      {"SUM(CHOOSE(2,A1:A5,E1:E3))", number(60)},
      {"OFFSET(A1,2,1)", text("Cherry")},
      {"SUM(OFFSET(A1,0,0,5,1))", number(25)},
      {"SUM(OFFSET(A5,0,0,-5,1))", number(25)},
      {"OFFSET(A1,-1,0)", error("#REF!")},
      {"OFFSET(A1,1048576,0)", error("#REF!")},
      {"OFFSET(A1,0,16384)", error("#REF!")},
      {"ROWS(OFFSET(A1,70000,300))", number(1)},
      {"OFFSET(A1,1E+300,0)", error("#REF!")},
      {"OFFSET(A1,0,0,0,1)", error("#REF!")},
      {"ROWS(OFFSET(A1,0,0,1048577,1))", error("#REF!")},
      {"ROWS(OFFSET(A1,0,0,100000,1))", number(100000)},
      {"OFFSET(1,0,0)", error("#VALUE!")},
      {"INDIRECT(\"B2\")", text("banana")},
      {"INDIRECT(\"b\"&3)", text("Cherry")},
      {"SUM(INDIRECT(\"$A$1:A5\"))", number(25)},
      {"INDIRECT(\"'book'!B3\")", text("Cherry")},
      {"INDIRECT(\"R2C2\",FALSE)", text("banana")},
      {"INDIRECT(\"garbage\")", error("#REF!")},
      {"INDIRECT(\"\")", error("#REF!")},
      {"INDIRECT(\"Nowhere!A1\")", error("#REF!")},
      {"INDIRECT(\"1+1\")", error("#REF!")},
      {"INDIRECT(\"A1:\")", error("#REF!")},
      {"INDIRECT(\"R1048577C1\",FALSE)", error("#REF!")},
      {"INDIRECT(\"XFE1\")", error("#REF!")},
      {"ROW(B3)", number(3)},
      {"COLUMN(C1:D9)", number(3)},
      {"ROW(1)", error("#VALUE!")},
      {"ROWS(A1:C5)", number(5)},
      {"COLUMNS(A1:C5)", number(3)},
      {"ROWS(7)", number(1)},
      {"ADDRESS(2,3)", text("$C$2")},
      {"ADDRESS(2,3,2)", text("C$2")},
      {"ADDRESS(2,3,2,FALSE)", text("R2C[3]")},
      {"ADDRESS(2,3,1,FALSE,\"[Book1]Sheet1\")", text("[Book1]Sheet1!R2C3")},
      {"ADDRESS(2,3,1,FALSE,\"EXCEL SHEET\")", text("'EXCEL SHEET'!R2C3")},
      {"ADDRESS(1,16384)", text("$XFD$1")},
      {"ADDRESS(1,16385)", error("#VALUE!")},
      {"ADDRESS(0,1)", error("#VALUE!")},
      {"ADDRESS(1,1,5)", error("#VALUE!")},
      {"XLOOKUP(\"fig\",B1:B5,A1:A5)", number(9)},
      {"XLOOKUP(\"kiwi\",B1:B5,A1:A5,\"none\")", text("none")},
      {"XLOOKUP(\"kiwi\",B1:B5,A1:A5)", error("#N/A")},
      {"XLOOKUP(\"b*\",B1:B5,A1:A5)", error("#N/A")},
      {"XLOOKUP(\"?ig\",B1:B5,A1:A5,,2)", number(9)},
      {"XLOOKUP(6,A1:A5,B1:B5,,-1)", text("Cherry")},
      {"XLOOKUP(6,A1:A5,B1:B5,,1)", text("date")},
      {"XLOOKUP(6,A1:A5,B1:B5,,1,2)", text("date")},
      {"XLOOKUP(6,A1:A5,B1:B5,,-1,2)", text("Cherry")},
      {"XLOOKUP(5,A1:A5,B1:B5,,0,2)", text("Cherry")},
      {"XLOOKUP(25,E1:E3,E1:E3,,1,-2)", number(30)},
      {"XLOOKUP(25,E1:E3,E1:E3,,-1,-2)", number(20)},
      {"SUM(XLOOKUP(3,A1:A5,A1:C5))", number(4.5)},
      {"XLOOKUP(5,A1:A5,B1:B4)", error("#VALUE!")},
      {"XLOOKUP(5,A1:A5,B1:B5,,3)", error("#VALUE!")},
      {"XMATCH(\"date\",B1:B5)", number(4)},
      {"XMATCH(6,A1:A5,1)", number(4)},
      {"XMATCH(6,A1:A5,-1)", number(3)},
      {"XMATCH(9,A1:A5,0,-1)", number(5)},
      {"XMATCH(6,A1:A5,5)", error("#VALUE!")},
  };
  // Relative R1C1 text counts from the calling cell, G1 here (text the host evaluates stands in
  // no cell).
  EXPECT_EQ(book.cellValue(0, 6).text(), "banana");
  // The same loop as the first test: reference results are read as their first cell.
  for (const Row& r : table) {
    Value got = book.evaluateText(r.formula);
    if (got.kind() == Value::Kind::Reference)  // as its cell would show it
      got = book.cellValue(got.area().sheet, got.area().firstRow, got.area().firstColumn);
    EXPECT_TRUE(same(got, r.expected))
        << "=" << r.formula << ": " << support::describe(got) << ", not "
        << support::describe(r.expected);
  }
  // F4 is in row 4, column 6, so ROW()*10+COLUMN() gives 4*10+6 = 46.
  EXPECT_EQ(support::describe(book.cellValue(3, 5)), "46");
}

// A line searched again is indexed: each exact lookup in a book of many answers as the same
// lookup alone in its book (scanned) does. The line holds numbers repeated, text in mixed case,
// truth values, errors, gaps and formulas (one of them a lookup itself).
TEST(SheetFunctions, ExactLookupsIndexedAnswerAsScanned) {
  // This builds 60 CSV rows, with column A set by r % 7 and column B holding r. That puts every
  // kind of column A value in each seven rows, and a given key sits on several rows with different
  // B values.
  std::string table;
  for (int r = 1; r <= 60; ++r) {
    std::string a;
    switch (r % 7) {
      case 0: a = std::to_string(r % 5); break;
      case 1: a = r % 2 == 0 ? "Ab" : "aB"; break;
      case 2: a = "k" + std::to_string(r % 4); break;
      case 3: a = r % 2 == 0 ? "TRUE" : "FALSE"; break;
      // The cell is empty on rows divisible by 3 and holds the division error on the rest.
      case 4: a = r % 3 == 0 ? "" : "=1/0"; break;
      // Takes A(r-5), a row of the numbers case since (r-5) % 7 is 0, and joins it with "" to make
      // text.
      case 5: a = "=A" + std::to_string(r - 5) + "&\"\""; break;
      // Row 41 holds the lookup inside the line; every other row of this case gives r % 4 as a
      // computed number.
      default: a = r == 41 ? "\"=MATCH(\"\"k3\"\",A1:A30,0)\"" : "=" + std::to_string(r % 4) + "*1"; break;
    }
    table += a + "," + std::to_string(r) + "\n";
  }
  // Each key is formula text. The list covers numbers, text whose case differs from the cells, a
  // truth value, empty text, the number 0 as text, and keys found nowhere (7, "zz").
  const std::vector<std::string> wanted{"0", "1", "3", "4", "\"ab\"", "\"K3\"", "\"k1\"", "TRUE",
                                        "FALSE", "\"\"", "\"0\"", "7", "\"zz\""};
  // Each key gets four exact lookups: two searching first to last, and two searching last to first
  // (the -1 arguments). The XMATCH runs over the whole of column A.
  std::vector<std::string> formulas;
  for (const std::string& w : wanted) {
    formulas.push_back("VLOOKUP(" + w + ",$A$1:$B$60,2,FALSE)");
    formulas.push_back("MATCH(" + w + ",$A$1:$A$60,0)");
    formulas.push_back("XLOOKUP(" + w + ",$A$1:$A$60,$B$1:$B$60,\"none\",0,-1)");
    formulas.push_back("XMATCH(" + w + ",$A:$A,0,-1)");
  }
  // Each formula takes its own row below the table, in column D (three commas), with its quotes
  // doubled for CSV.
  std::string many = table;
  for (const std::string& f : formulas) {
    many += ",,,\"=";
    for (char c : f) many += c == '"' ? std::string(2, c) : std::string(1, c);
    many += "\"\n";
  }
  // In this book every line is searched by many formulas, so the exact lookups are answered from
  // an index.
  host::Workbook book = host::csvBook(many, "many.csv");
  // Calculation fills the formula cells at rows 61 onward that are read below.
  book.calculate();
  for (std::size_t i = 0; i < formulas.size(); ++i) {
    // A fresh book per formula, so this lookup is the only one over its line.
    host::Workbook alone = host::csvBook(table, "alone.csv");
    Value scanned = alone.evaluateText(formulas[i]);
    if (scanned.kind() == Value::Kind::Reference)  // as its cell would show it
      scanned = alone.cellValue(0, scanned.area().firstRow, scanned.area().firstColumn);
    // Formula i sits at zero-based row 60 + i, column 3, which is D61 onward.
    const Value indexed = book.cellValue(static_cast<std::int32_t>(60 + i), 3);
    EXPECT_TRUE(same(indexed, scanned)) << "=" << formulas[i] << ": " << support::describe(indexed)
                                        << ", scanned " << support::describe(scanned);
  }
}

// A seed repeats RAND's and RANDBETWEEN's draws; RANDBETWEEN stays within its bounds.
TEST(SheetFunctions, RandomDrawsRepeatFromASeed) {
  // The book is empty, so only the draws themselves are evaluated.
  host::Workbook book = host::csvBook("", "book.csv");
  // Gives 100 draws, alternating RAND and RANDBETWEEN, from the workbook's random source.
  auto draws = [&] {
    std::vector<double> out;
    for (int i = 0; i < 50; ++i) {
      out.push_back(book.evaluateText("RAND()").number());
      out.push_back(book.evaluateText("RANDBETWEEN(-3,2.5)").number());
    }
    return out;
  };
  host::seedSheetRandom(28);
  const std::vector<double> first = draws();
  host::seedSheetRandom(28);
  // Reseeding with 28 must replay the whole sequence exactly, not just its first draw.
  EXPECT_EQ(draws(), first);
  // Even indexes hold RAND draws, in [0, 1). Odd indexes hold RANDBETWEEN(-3,2.5) draws, whole
  // numbers from -3 to 2, so the 2.5 top does not let 3 through.
  for (std::size_t i = 0; i < first.size(); i += 2) {
    EXPECT_TRUE(first[i] >= 0 && first[i] < 1) << first[i];
    EXPECT_TRUE(first[i + 1] >= -3 && first[i + 1] <= 2 && first[i + 1] == std::floor(first[i + 1]))
        << first[i + 1];
  }
  // A bottom above the top gives #NUM! rather than a draw.
  EXPECT_EQ(support::describe(book.evaluateText("RANDBETWEEN(3,2)")), "#NUM!");
}

}  // namespace
