// The sheet's CSV: RFC 4180 records in, each cell's shown value out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
// "FILE: row R, column C (A1)" for messages.
std::string locateCell(const std::string& fileName, std::size_t row, std::size_t column);

}  // namespace host
