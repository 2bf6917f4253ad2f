// Reads arbitrary bytes as a CSV workbook and evaluates it: it must load or raise InputError,
// evaluate or raise ChainTooDeep, and never crash, leak or read past the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/cli/books.h"
#include "host/engine/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that reading one past the end is caught.
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    host::Workbook book = host::csvBook(text, "fuzz.csv");
    host::sheetCsv(book);
    book.evaluateText(text);
  } catch (const host::InputError&) {
  } catch (const host::ChainTooDeep&) {
  }
  return 0;
}
