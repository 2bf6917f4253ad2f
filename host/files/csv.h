// The sheet's CSV: RFC 4180 records in, each cell's shown value out. A CSV book is one sheet,
// named after the file: row 1 is sheet row 1, field 1 column A, each field entered as typed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/book_data.h"

namespace host {

// Records of fields; CRLF, LF or CR end a record; throws InputError naming the place.
std::vector<std::vector<std::string>> readCsvRecords(std::string_view text,
                                                     const std::string& fileName);
// The same, one record at a time, without holding them all.
void forEachCsvRecord(std::string_view text, const std::string& fileName,
                      const std::function<void(const std::vector<std::string>&)>& onRecord);
// The same for a file, read in pieces: never held whole. Throws InputError naming the file.
void forEachCsvRecordInFile(const std::string& path,
                            const std::function<void(const std::vector<std::string>&)>& onRecord);
// Appends one field, quoted when it must be.
void appendCsvField(std::string& out, std::string_view field);
// A CSV book's one sheet into `to`; a formula that does not parse throws InputError naming its
// row and column (the receiver throws ParseError for it). `fileName` names the sheet.
void readCsvBook(std::string_view text, const std::string& fileName, BookReceiver& to);
// The same for a file, read in pieces.
void readCsvFile(const std::string& path, BookReceiver& to);
// A sheet's cells as CSV, every cell of its extent laid out: numbers in their shortest form,
// truth values and errors as the sheet writes them, text quoted when it must be.
std::string csvText(const SheetData& sheet);
// "FILE: row R, column C (A1)" for messages.
std::string locateCell(const std::string& fileName, std::size_t row, std::size_t column);

}  // namespace host
