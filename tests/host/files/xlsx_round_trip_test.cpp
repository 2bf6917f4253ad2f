// Random books written by our xlsx writer come back whole, read by our reader and by openpyxl:
// cell for cell, value for value, format for format, and every column width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/core/limits.h"
#include "host/core/number_formats.h"
#include "host/core/typed_entry.h"
#include "host/files/book_files.h"
#include "host/formula/formula.h"
#include "tests/support/sanitizers.h"

namespace {

namespace fs = std::filesystem;
using host::CellData;
using host::ErrorValue;
using host::SheetData;
using host::Value;

// One hundred books under the address sanitizer, three hundred otherwise; the seed is fixed in the
// test, so each run writes the same books.
constexpr int kBooks = support::underAddressSanitizer ? 100 : 300;

// Every built-in format, then codes with quotes, backslashes, brackets and underscores.
std::vector<std::string> bookFormats() {
  // A cell's format field is an index into this list, so the writer, our reader's expectations and
  // the check that every format is used all share its order.
  std::vector<std::string> formats;
  for (const host::BuiltInFormat& f : host::builtInFormats) formats.emplace_back(f.code);
  for (const char* code :
       {"0.0\" h\"", "[h]:mm", "yyyy-mm-dd hh:mm:ss", "\\\xE2\x82\xAC#,##0.00", "0.00\\%",
        "[Red]0.00;[Blue]-0.00", "#,##0_);(#,##0)", "[$-409]h:mm AM/PM", "\"<&>\"@",
        "\"it's \"0", "[>=100]0;0.0"})
    formats.emplace_back(code);
  return formats;
}

// A book as the writer takes it, and whether it writes results alone.
struct Book {
  // Each sheet's cells are kept in the order expectedCells later turns into lines.
  std::vector<SheetData> sheets;
  // When set, expectedCells expects a formula cell's value alone and no formula text.
  bool valuesOnly = false;
};

class BookMaker {
 public:
  // The same seed gives the same sequence of picks, and so the same books.
  explicit BookMaker(std::uint32_t seed) : rng_(seed) {}

  // One book in four holds results alone; it has one to three sheets, named by shuffling the name
  // indices, so no two sheets share a name.
  Book make(std::size_t formatCount) {
    Book book;
    book.valuesOnly = pick(4) == 0;
    static const char* const names[] = {"Timesheet", "Punch log", "O'Neil & Co", "<Q> \"x\"",
                                        "\u00DCbersicht", "\xE6\x97\xA5\xF0\x9F\x98\x80",
                                        "_x0041_ tab"};
    const std::size_t sheets = 1 + pick(3);
    std::vector<std::size_t> order(std::size(names));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng_);
    for (std::size_t s = 0; s < sheets; ++s)
      book.sheets.push_back(sheet(names[order[s]], formatCount));
    return book;
  }

 private:
  // A value from 0 to n - 1 taken as the generator's output modulo n; n must not be 0.
  std::size_t pick(std::size_t n) { return rng_() % n; }

  // Cells go into a set first, which drops a place drawn twice and orders places by row, then
  // column, so the sheet's cells come out in that order.
  SheetData sheet(std::string name, std::size_t formatCount) {
    SheetData sheet;
    sheet.name = std::move(name);
    // Rows and columns at the start, on both sides of 255/256 and 65535/65536, and at the sheet's
    // last row and column.
    static constexpr std::int32_t rows[] = {0, 1, 2, 3, 4, 5, 6, 9, 99, 1000, 65534, 65535, 65536,
                                                   host::limits::lastSheetRow};
    static constexpr std::int32_t columns[] = {0, 1, 2, 3, 4, 7, 25, 26, 254, 255, 256,
                                                      host::limits::lastSheetColumn};
    std::set<std::pair<std::int32_t, std::int32_t>> places;
    // From 0 to 29 draws, so a sheet may hold no cells, and fewer than drawn when places repeat.
    const std::size_t count = pick(30);
    for (std::size_t i = 0; i < count; ++i)
      places.emplace(rows[pick(std::size(rows))], columns[pick(std::size(columns))]);
    // The corners of the sheet's reach, often.
    if (pick(3) == 0) places.emplace(host::limits::lastSheetRow, host::limits::lastSheetColumn);
    if (pick(3) == 0) places.emplace(host::limits::lastSheetRow, 0);
    if (pick(3) == 0) places.emplace(0, host::limits::lastSheetColumn);
    for (const auto& [row, column] : places) {
      CellData& c = sheet.cells.emplace_back();
      c.row = row;
      c.column = column;
      // One cell in three gets format 0; the others any index below formatCount, so formats.at()
      // in expectedCells stays in range.
      c.format = static_cast<std::uint16_t>(pick(3) == 0 ? 0 : pick(formatCount));
      // fill may leave the value empty, and such a cell is dropped from the expected lines.
      fill(c);
    }
    // Up to two widths that do not overlap, the last column among them at times.
    if (pick(2) == 0) sheet.widths.push_back({0, static_cast<std::int32_t>(pick(3)), width()});
    if (pick(2) == 0) {
      // The end is clamped to the last column, so a width that starts there covers that column
      // alone.
      const auto first = static_cast<std::int32_t>(pick(2) == 0 ? 10 + pick(100) : host::limits::lastSheetColumn);
      sheet.widths.push_back({first, std::min<std::int32_t>(first + static_cast<std::int32_t>(pick(4)),
                                                             host::limits::lastSheetColumn),
                              width()});
    }
    return sheet;
  }

  // 1 + pick(4000) runs from 1 to 4000, so widths run from 0.025 to 100 in steps of 1/40.
  double width() { return static_cast<double>(1 + pick(4000)) / 40; }

  // Of seven cases, two give a number, two a text, one a boolean or error at even odds, one a
  // formula, and one leaves the value empty.
  void fill(CellData& c) {
    switch (pick(7)) {
      case 0:
      case 1:
        c.value = Value::ofNumber(number());
        break;
      case 2:
      case 3:
        c.value = Value::ofText(text());
        break;
      case 4:
        c.value = pick(2) == 0 ? Value::ofBoolean(pick(2) == 0) : Value::ofError(error());
        break;
      case 5: {
        // The writer must store each text as given, and the reader must give back the same bytes.
        static const char* const formulas[] = {
            "SUM(A1:B2)", "A1&\"x\"", "IF(A1<2,\"a&b\",\"\")", "'O''Neil & Co'!$A$1*2",
            "\"_x0041_\"&\"\r\"", "KRNO_Calculate(1,6,$B$2:$C$9,A1)", "\"\xF0\x9F\x98\x80\"&\"'\"",
        };
        c.isFormula = true;
        c.formula = formulas[pick(std::size(formulas))];
        // The "=" in front keeps a text result non-empty even when text() draws no pieces.
        const std::size_t kind = pick(4);
        // An empty text result is no value to openpyxl, which reads a cell's empty <v> as none.
        c.value = kind == 0   ? Value::ofNumber(number())
                  : kind == 1 ? Value::ofText("=" + text())
                  : kind == 2 ? Value::ofBoolean(pick(2) == 0)
                              : Value::ofError(error());
        break;
      }
      default:
        break;  // nothing but its format
    }
  }

  // A quarter each: fixed edge values, whole numbers, fractions of a day and arbitrary bit
  // patterns.
  double number() {
    static constexpr double fixed[] = {
        0, 1, 59, 59.5, 59.999988425925924, 60, 60.25, 61, 61.75, 366, 2958465.9999884259,
        -1, 0.1 + 0.2, 1e21, -1e-7, 1e308, -1.7976931348623157e308, 4.9406564584124654e-324,
        2.2250738585072014e-308, 9007199254740993.0, 123456789012345678.0, 1.0 / 3, 45306.5};
    switch (pick(4)) {
      case 0:
        return fixed[pick(std::size(fixed))];
      case 1:
        // pick(200001) gives 0 to 200000, so the result runs from -100000 to 100000.
        return static_cast<double>(static_cast<std::int64_t>(pick(200001)) - 100000);
      case 2:
        // Multiples of 1/86400 from 0 up to just under 3.
        return static_cast<double>(pick(86400 * 3)) / 86400;  // times of day and beyond
      default: {
        // Any finite double, bit by bit.
        for (;;) {
          // std::mt19937 yields 32-bit values, so two draws fill the 64 bits of a double.
          const std::uint64_t bits = (std::uint64_t{rng_()} << 32) | rng_();
          double d = 0;
          std::memcpy(&d, &bits, sizeof d);
          // Infinities and NaNs are drawn again, and so are both zeros, since -0 compares equal to
          // 0.
          if (std::isfinite(d) && d != 0) return d;
        }
      }
    }
  }

  // Zero to four pieces, so the text may be empty; pieces include texts that read as numbers,
  // booleans, times or errors, which must still come back as texts.
  std::string text() {
    static const char* const pieces[] = {
        "plain", " lead", "trail ", "\"quoted\"", "it's", "a&b<c>d", "=not a formula",
        "_x0041_", "_x000D_", "_x005F_", "_x005f_x0041_", "_x41_", "_xZZZZ_", "_x", "x_", "__",
        "\t", "\n", "\r", "\r\n", "\x01", "\x0b", "\x1f", "\x7f", "\xC3\xA9", "\xE4\xB8\xAD",
        "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xE2\x80\xA8",
        "  ", "#N/A", "TRUE", "12", "08:30",
    };
    std::string out;
    const std::size_t n = pick(5);
    for (std::size_t i = 0; i < n; ++i) {
      if (pick(4) == 0) {
        // 1 + pick(0x7e) gives bytes 1 to 126.
        out += static_cast<char>(1 + pick(0x7e));  // any ASCII but NUL
      } else {
        out += pieces[pick(std::size(pieces))];
      }
    }
    return out;
  }

  // Each of the seven error kinds at even odds.
  ErrorValue error() {
    static constexpr ErrorValue errors[] = {ErrorValue::Null, ErrorValue::Div0, ErrorValue::Value,
                                            ErrorValue::Ref,  ErrorValue::Name, ErrorValue::Num,
                                            ErrorValue::NA};
    return errors[pick(std::size(errors))];
  }

  std::mt19937 rng_;
};

// ---- what each reader must see ----

// One cell as a line: its place, what it holds and its format's code, texts in hex.
std::string hex(std::string_view bytes) {
  // Two lowercase digits per byte, high half first; an empty text gives "-" so no field is blank,
  // and unhex turns "-" back into an empty string.
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out += digits[u >> 4];
    out += digits[u & 15];
  }
  return out.empty() ? "-" : out;
}

// Numbers go through host::formatNumber on both sides, so equal doubles give equal text.
std::string valueLine(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Number:
      return "n " + host::formatNumber(v.number());
    case Value::Kind::Text:
      return "s " + hex(v.text());
    case Value::Kind::Boolean:
      return v.boolean() ? "b TRUE" : "b FALSE";
    case Value::Kind::Error:
      return "e " + std::string(host::errorText(v.error()));
    default:
      return "empty";
  }
}

// What a reader must give for the cells the writer was handed: the cells that hold anything
// (one with nothing but a format is not kept), formulas with their text or, for results alone,
// their values.
std::vector<std::string> expectedCells(const SheetData& sheet, const std::vector<std::string>& formats,
                                       bool valuesOnly, bool withResults) {
  std::vector<std::string> out;
  for (const CellData& c : sheet.cells) {
    // A formula cell is kept even when its value is empty.
    if (c.value.kind() == Value::Kind::Empty && !c.isFormula) continue;
    std::string line = host::cellName(c.row, c.column) + " ";
    const bool formula = c.isFormula && !valuesOnly;
    if (formula) line += "=" + hex(c.formula) + " ";
    // Without results a formula cell's value is "empty", on the expected side and in ourReading
    // alike, so our reader is checked on formula text alone.
    line += formula && !withResults ? "empty" : valueLine(c.value);
    out.push_back(line + "\t" + formats.at(c.format));
  }
  return out;
}

// Sorted by first column, so the order the writer takes and the order a reader gives need not
// match; the parameter is a copy, so the caller's widths keep their order.
std::vector<std::string> widthLines(std::vector<host::ColumnWidth> widths) {
  std::sort(widths.begin(), widths.end(),
            [](const auto& a, const auto& b) { return a.firstColumn < b.firstColumn; });
  std::vector<std::string> out;
  for (const auto& w : widths)
    out.push_back(std::to_string(w.firstColumn) + ":" + std::to_string(w.lastColumn) + " " +
                  host::formatNumber(w.width));
  return out;
}

// Sheet by sheet: its name, cells and widths, one line each.
using BookLines = std::vector<std::string>;

// Per sheet: its name, then its cells in their held order, then its widths.
BookLines expectedBook(const Book& book, const std::vector<std::string>& formats, bool withResults) {
  BookLines out;
  for (const SheetData& s : book.sheets) {
    out.push_back("sheet " + hex(s.name));
    for (auto& line : expectedCells(s, formats, book.valuesOnly, withResults)) out.push_back(line);
    for (auto& line : widthLines(s.widths)) out.push_back("width " + line);
  }
  return out;
}

// valuesOnly is false so formula text shows, and the read book's own format list turns each index
// back into a code.
BookLines ourReading(const std::string& path) {
  const host::BookData book = host::readXlsx(path);
  BookLines out;
  for (const SheetData& s : book.sheets) {
    out.push_back("sheet " + hex(s.name));
    for (auto& line : expectedCells(s, book.formats, false, false)) out.push_back(line);
    for (auto& line : widthLines(s.widths)) out.push_back("width " + line);
  }
  return out;
}

// The inverse of hex; a trailing odd digit is ignored.
std::string unhex(const std::string& h) {
  if (h == "-") return "";
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// Column letters as a zero-based index.
std::int32_t columnIndex(const std::string& letters) {
  // "AB": 'A' makes 1, then 1 * 26 + 2 = 28, less 1 gives index 27.
  std::int32_t c = 0;
  for (const char l : letters) c = c * 26 + (l - 'A' + 1);
  return c - 1;
}

// openpyxl's reading (read_xlsx.py --exact) in the same lines, per book path, a built-in
// format's id after its code.
std::map<std::string, BookLines> openpyxlReading(const std::string& output) {
  std::map<std::string, BookLines> books;
  BookLines* book = nullptr;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "book") {
      // The path is the rest of the line after "book ", so it may hold spaces.
      book = &books[line.substr(5)];
    } else if (book == nullptr) {
      continue;
    } else if (first == "==") {
      std::string name;
      words >> name;
      book->push_back("sheet " + name);
    } else if (first == "width") {
      std::string letter, width;
      long min = 0, max = 0;
      // min and max count from 1, hence the minus one to match the writer's zero-based columns.
      words >> letter >> min >> max >> width;
      book->push_back("width " + std::to_string(min - 1) + ":" + std::to_string(max - 1) + " " +
                      host::formatNumber(std::strtod(width.c_str(), nullptr)));
    } else {
      std::string kind, value, formula, code, id;
      words >> kind >> value >> formula >> code >> id;
      // The reference splits at its first digit: "C12" gives row 11 and column 2.
      std::size_t digits = first.find_first_of("0123456789");
      std::string out = host::cellName(std::stoi(first.substr(digits)) - 1,
                                       columnIndex(first.substr(0, digits))) + " ";
      if (formula != "-") out += "=" + formula + " ";
      // A "d" value is compared as the number it holds.
      if (kind == "n" || kind == "d") {
        out += "n " + host::formatNumber(std::strtod(value.c_str(), nullptr));
      } else if (kind == "s") {
        out += "s " + value;
      } else if (kind == "b") {
        out += value == "True" ? "b TRUE" : "b FALSE";
      } else if (kind == "e") {
        out += "e " + unhex(value);
      } else {
        // An unknown kind is kept with "?" so that it fails the comparison.
        out += "? " + kind + " " + value;
      }
      // The id follows a second tab, and only when it is not "-".
      book->push_back(out + "\t" + unhex(code) + (id == "-" ? "" : "\t" + id));
    }
  }
  return books;
}

// Whether a cell's line is what was expected. A line may end in a built-in format's id (as
// openpyxl reads it): the format is the one expected when the code's text is, or when the code
// expected is the one we write under that id (openpyxl's own texts of 37 to 40 differ from
// ours, and it gives its built-in id to a code written out that is one of its texts).
bool sameLine(const std::string& expected, const std::string& actual) {
  // The actual line carries an id when it has a second tab; with no tab at all, find from npos
  // gives npos and the lines are compared whole.
  const std::size_t tab = actual.find('\t');
  const std::size_t idAt = actual.find('\t', tab == std::string::npos ? tab : tab + 1);
  if (idAt == std::string::npos) return expected == actual;
  const std::size_t expectedTab = expected.find('\t');
  // The cell part before the tab must match exactly; only the format may match by id.
  if (expectedTab == std::string::npos || expected.compare(0, expectedTab, actual, 0, tab) != 0)
    return false;
  const std::string code = expected.substr(expectedTab + 1);
  return code == actual.substr(tab + 1, idAt - tab - 1) ||
         host::builtInFormatId(code) == std::stoi(actual.substr(idAt + 1));
}

// Reports the first pair of lines that differ, else the first line one side has beyond the other,
// else an empty string.
std::string firstDifference(const BookLines& expected, const BookLines& actual) {
  const std::size_t n = std::min(expected.size(), actual.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!sameLine(expected[i], actual[i])) return "expected " + expected[i] + "\n  but got " + actual[i];
  if (expected.size() > n) return "missing " + expected[n];
  if (actual.size() > n) return "more: " + actual[n];
  return "";
}

TEST(XlsxRoundTrip, RandomBooksComeBackWhole) {
  // The directory is emptied first, so no book from an earlier run is read.
  const fs::path dir = fs::path(TALLYHAND_SCRATCH) / "round-trip";
  fs::remove_all(dir);
  fs::create_directories(dir);

  const std::vector<std::string> formats = bookFormats();
  BookMaker maker(27);
  // Only books the writer wrote without throwing enter the map, so openpyxl reads those alone.
  std::map<std::string, Book> books;  // by path, those written
  std::vector<std::string> failures;
  // Only formats of kept cells count, since a cell with nothing but a format is not written.
  std::set<std::uint16_t> formatsUsed;
  for (int i = 0; i < kBooks; ++i) {
    const Book book = maker.make(formats.size());
    for (const SheetData& s : book.sheets)
      for (const CellData& c : s.cells)
        if (c.isFormula || c.value.kind() != Value::Kind::Empty) formatsUsed.insert(c.format);
    const std::string path = (dir / ("book" + std::to_string(i) + ".xlsx")).string();
    try {
      // The writer takes a sheet count and asks for each sheet by index.
      host::writeXlsx(path, book.sheets.size(), formats,
                      [&](std::size_t s) { return book.sheets.at(s); }, book.valuesOnly);
      books.emplace(path, book);
      const std::string diff = firstDifference(expectedBook(book, formats, false), ourReading(path));
      if (!diff.empty()) failures.push_back("book" + std::to_string(i) + ": " + diff);
    } catch (const host::InputError& e) {
      failures.push_back("book" + std::to_string(i) + ": " + e.what());
    }
  }
  // At most ten failures are shown, then the list is cleared for the next reader.
  const auto report = [&](const char* reader) {
    std::string shown;
    for (std::size_t i = 0; i < failures.size() && i < 10; ++i) shown += failures[i] + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kBooks << " books read by "
                                  << reader << " differ, the first:\n" << shown;
    failures.clear();
  };
  report("our reader");
  EXPECT_EQ(formatsUsed.size(), formats.size()) << "the books hold a value in every format";

  // openpyxl, an independent reader: every book in one run.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "openpyxl is not installed (Debian python3-openpyxl, which ./tallyhand test "
                    "installs): only our reader read the books back";
  }
  {
    // Every path goes in single quotes in one command, and the output goes to a file.
    std::string command = "/usr/bin/python3 '" + std::string(TALLYHAND_READ_XLSX_PY) + "' --exact";
    for (const auto& [path, book] : books) command += " '" + path + "'";
    const fs::path out = dir / "openpyxl.txt";
    ASSERT_EQ(std::system((command + " >'" + out.string() + "'").c_str()), 0) << command;
    std::ifstream file(out, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const auto read = openpyxlReading(text.str());
    // One "book" line per path read, so the counts must match.
    ASSERT_EQ(read.size(), books.size());
    for (const auto& [path, book] : books) {
      // Results are expected here, since openpyxl gives a formula cell's stored result.
      const std::string diff = firstDifference(expectedBook(book, formats, true), read.at(path));
      if (!diff.empty()) failures.push_back(fs::path(path).stem().string() + ": " + diff);
    }
  }
  report("openpyxl");
}

}  // namespace
