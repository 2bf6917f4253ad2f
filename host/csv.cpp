/*
 * Splits CSV text into records of string fields, and writes fields and numbers back out.
 * forEachCsvRecord walks the text once and hands each record to a callback. readCsvRecords
 * collects those records into one table. Every parse error is an InputError whose place comes from
 * locateCell.
 */
#include "host/csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>

#include "host/formula.h"
#include "host/workbook.h"

namespace host {

// Row and column arrive zero-based and are shown one-based; both are clamped to INT32_MAX before
// cellName so a huge count cannot wrap into a negative index.
std::string locateCell(const std::string& fileName, std::size_t row, std::size_t column) {
  return fileName + ": row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) +
         " (" +
         cellName(static_cast<std::int32_t>(std::min<std::size_t>(row, INT32_MAX)),
                  static_cast<std::int32_t>(std::min<std::size_t>(column, INT32_MAX))) +
         ")";
}

// RFC 4180 records; CRLF, LF or CR end a record. A quote counts only at the start of a field.
void forEachCsvRecord(std::string_view text, const std::string& fileName,
                      const std::function<void(const std::vector<std::string>&)>& onRecord) {
  // A leading UTF-8 byte order mark is dropped so it does not become part of the first field.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // One record's fields at a time, their memory reused from record to record.
  std::vector<std::string> fields;
  std::size_t record = 0;
  std::size_t i = 0;
  // Empty text gives no record, and a final line ending starts no empty record; a blank line in
  // the middle gives one record holding one empty field.
  while (i < text.size()) {
    std::size_t count = 0;
    for (;;) {
      if (count == fields.size()) fields.emplace_back();
      std::string& field = fields[count++];
      field.clear();
      if (i < text.size() && text[i] == '"') {
        std::size_t start = i++;
        for (;;) {
          if (i >= text.size()) {
            throw InputError(locateCell(fileName, record, count - 1) +
                             ": a quoted field is not closed (it opens at byte " +
                             std::to_string(start + 1) + ")");
          }
          char c = text[i++];
          if (c == '"') {
            // A doubled quote inside a quoted field stands for one quote: the second is skipped
            // here and the first is appended below.
            if (i < text.size() && text[i] == '"') {
              ++i;
            } else {
              break;
            }
          }
          field += c;
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          throw InputError(locateCell(fileName, record, count - 1) +
                           ": text after the closing quote of a field");
        }
      } else {
        std::size_t end = text.find_first_of(",\r\n", i);
        if (end == std::string_view::npos) end = text.size();
        field.assign(text.substr(i, end - i));
        i = end;
      }
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    // Shrinking to this record's count keeps a shorter record from carrying fields left over from
    // a longer one.
    fields.resize(count);
    onRecord(fields);
    ++record;
  }
}

std::vector<std::vector<std::string>> readCsvRecords(std::string_view text,
                                                     const std::string& fileName) {
  std::vector<std::vector<std::string>> records;
  forEachCsvRecord(text, fileName,
                   [&](const std::vector<std::string>& fields) { records.push_back(fields); });
  return records;
}

namespace {

bool needsQuotes(std::string_view field) {
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

void appendCsvField(std::string& out, std::string_view field) {
  if (!needsQuotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    // Each quote is doubled, so a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string formatNumber(double value) {
  std::array<char, 64> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (ec != std::errc()) return "#NUM!";
  return std::string(buffer.data(), end);
}

}  // namespace host
