// A reader on its own thread: its calls reach the receiver in order, and a failure on either
// side ends both without a hang.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/book_data.h"
#include "host/core/errors.h"
#include "host/files/handover.h"

namespace {

using host::BookReceiver;
using host::CellData;

// Writes down every call it takes; throws at the cell numbered `failAt`.
struct Log final : BookReceiver {
  std::vector<std::string> calls;
  int failAt = -1;
  int cells = 0;
  void sheets(std::vector<std::string> names) override {
    calls.push_back("sheets " + std::to_string(names.size()));
  }
  void formats(std::vector<std::string> codes) override {
    calls.push_back("formats " + std::to_string(codes.size()));
  }
  void cell(std::size_t sheet, CellData&& c) override {
    if (cells++ == failAt) throw host::InputError("cell refused");
    calls.push_back("cell " + std::to_string(sheet) + " " + std::to_string(c.row) + " " + c.formula);
  }
  void widths(std::size_t sheet, std::vector<host::ColumnWidth>) override {
    calls.push_back("widths " + std::to_string(sheet));
  }
  void definedNames(std::vector<host::DefinedName> names) override {
    calls.push_back("names " + std::to_string(names.size()));
  }
};

// A book of `sheets` sheets of `rows` cells each, with the calls between them a reader makes;
// stops with an error after `failAfter` cells when that is not negative.
void readBook(BookReceiver& to, int sheets, int rows, int failAfter = -1) {
  to.sheets(std::vector<std::string>(static_cast<std::size_t>(sheets), "S"));
  to.formats({"General", "hh:mm"});
  to.definedNames({host::DefinedName{"Rate", -1, "8", false}});
  int made = 0;
  for (int s = 0; s < sheets; ++s) {
    for (int r = 0; r < rows; ++r) {
      if (made++ == failAfter) throw host::InputError("book.xlsx: part damaged");
      CellData c;
      c.row = r;
      c.isFormula = true;
      c.formula = "SUM(A" + std::to_string(r + 1) + ":B9)";
      to.cell(static_cast<std::size_t>(s), std::move(c));
    }
    to.widths(static_cast<std::size_t>(s), {});
  }
}

TEST(ReadBeside, HandsEveryCallOnInTheOrderMade) {
  for (const int rows : {0, 1, 1023, 1024, 1025, 5000}) {
    Log direct;
    readBook(direct, 3, rows);
    Log beside;
    host::readBeside([&](BookReceiver& to) { readBook(to, 3, rows); }, beside);
    EXPECT_EQ(beside.calls, direct.calls) << rows << " rows";
  }
}

TEST(ReadBeside, AFailureOnEitherSideIsThrownHereAndEndsBoth) {
  // The reader's failure, after what it handed before.
  for (const int failAfter : {0, 1500, 2999}) {
    Log log;
    try {
      host::readBeside([&](BookReceiver& to) { readBook(to, 3, 1000, failAfter); }, log);
      ADD_FAILURE() << "no error";
    } catch (const host::InputError& e) {
      EXPECT_STREQ(e.what(), "book.xlsx: part damaged");
    }
  }
  // The receiver's failure stops a reader with far more to hand: no hang, its error thrown.
  for (const int failAt : {0, 1023, 2500}) {
    Log log;
    log.failAt = failAt;
    try {
      host::readBeside([&](BookReceiver& to) { readBook(to, 10, 100000); }, log);
      ADD_FAILURE() << "no error";
    } catch (const host::InputError& e) {
      EXPECT_STREQ(e.what(), "cell refused");
    }
    EXPECT_EQ(log.cells, failAt + 1);
  }
}

}  // namespace
