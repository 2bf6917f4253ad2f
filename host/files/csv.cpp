#include "host/files/csv.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <functional>

#include "host/formula/formula.h"
#include "host/core/errors.h"
#include "host/core/typed_entry.h"

namespace host {

std::string locateCell(const std::string& fileName, std::size_t row, std::size_t column) {
  return fileName + ": row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) +
         " (" +
         cellName(static_cast<std::int32_t>(std::min<std::size_t>(row, INT32_MAX)),
                  static_cast<std::int32_t>(std::min<std::size_t>(column, INT32_MAX))) +
         ")";
}

namespace {

// Reads one RFC 4180 record of `text` from `i` into `fields` (their memory reused) and gives
// where the next one starts; nothing when the record may go on past the end of `text` and more
// is to come (`last` false). CRLF, LF or CR end a record; a quote counts only at the start of a
// field. `base` is the byte offset of text[0] in the file, for messages.
std::optional<std::size_t> readRecord(std::string_view text, std::size_t i, bool last,
                                      std::vector<std::string>& fields, std::size_t& count,
                                      std::size_t record, std::size_t base,
                                      const std::string& fileName) {
  count = 0;
  for (;;) {
    if (count == fields.size()) fields.emplace_back();
    std::string& field = fields[count++];
    field.clear();
    if (i < text.size() && text[i] == '"') {
      std::size_t start = i++;
      for (;;) {
        const std::size_t quote = text.find('"', i);
        if (quote == std::string_view::npos) {
          if (!last) return std::nullopt;
          throw InputError(locateCell(fileName, record, count - 1) +
                           ": a quoted field is not closed (it opens at byte " +
                           std::to_string(base + start + 1) + ")");
        }
        field.append(text, i, quote - i);
        i = quote + 1;
        if (i >= text.size() && !last) return std::nullopt;
        if (i >= text.size() || text[i] != '"') break;
        field += '"';
        ++i;
      }
      if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        throw InputError(locateCell(fileName, record, count - 1) +
                         ": text after the closing quote of a field");
      }
    } else {
      std::size_t end = text.find_first_of(",\r\n", i);
      if (end == std::string_view::npos) {
        if (!last) return std::nullopt;
        end = text.size();
      }
      field.assign(text.substr(i, end - i));
      i = end;
    }
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    break;
  }
  if (i < text.size() && text[i] == '\r') {
    ++i;
    if (i >= text.size() && !last) return std::nullopt;  // a LF may follow
  }
  if (i < text.size() && text[i] == '\n') ++i;
  return i;
}

}  // namespace

void forEachCsvRecord(std::string_view text, const std::string& fileName,
                      const std::function<void(const std::vector<std::string>&)>& onRecord) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // One record's fields at a time, their memory reused from record to record.
  std::vector<std::string> fields;
  std::size_t count = 0;
  std::size_t record = 0;
  for (std::size_t i = 0; i < text.size(); ++record) {
    i = *readRecord(text, i, true, fields, count, record, 0, fileName);
    fields.resize(count);
    onRecord(fields);
  }
}

void forEachCsvRecordInFile(const std::string& path,
                            const std::function<void(const std::vector<std::string>&)>& onRecord) {
  // Read errors must not pass for the end of the file: a directory opens on Linux, then fails to
  // read, and streams would take that for an empty sheet.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (file == nullptr) throw InputError(path + ": cannot read the file");
  constexpr std::size_t piece = 1 << 20;
  std::string buffer;
  std::vector<std::string> fields;
  std::size_t count = 0;
  std::size_t record = 0;
  std::size_t base = 0;  // where buffer[0] lies in the file
  bool last = false;
  bool first = true;
  while (!last) {
    const std::size_t kept = buffer.size();
    buffer.resize(kept + piece);
    const std::size_t n = std::fread(buffer.data() + kept, 1, piece, file.get());
    buffer.resize(kept + n);
    if (std::ferror(file.get()) != 0) throw InputError(path + ": cannot read the file");
    last = n == 0;
    std::size_t i = 0;
    if (first) {
      if (buffer.size() < 3 && !last) continue;  // too little yet to tell a byte-order mark
      if (buffer.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
      first = false;
    }
    while (i < buffer.size()) {
      const auto next = readRecord(buffer, i, last, fields, count, record, base, path);
      if (!next) break;  // the record goes on in the next piece
      i = *next;
      fields.resize(count);
      onRecord(fields);
      ++record;
    }
    buffer.erase(0, i);
    base += i;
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
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

namespace {

// Enters a CSV book's records into a receiver: each record a row, each field a cell as typed.
class CsvSheet {
 public:
  CsvSheet(const std::string& fileName, BookReceiver& to) : fileName_(fileName), to_(to) {
    to_.sheets({std::filesystem::path(fileName).stem().string()});
  }

  // The file's size, when known: the sheet's memory is then taken once, at its full size.
  void expectBytes(std::uintmax_t bytes) { expectedBytes_ = bytes; }

  void add(const std::vector<std::string>& fields) {
    const std::size_t row = rows_++;
    to_.extent(0, rows_, fields.size());
    if (row == sampleRows && expectedBytes_ != 0 && bytes_ != 0) {
      // The rows to come, from the bytes of the first ones: one allocation, no regrowth.
      const double expected = static_cast<double>(expectedBytes_) / static_cast<double>(bytes_) *
                              static_cast<double>(row) * 1.02 + 1;
      to_.expectRows(0, static_cast<std::size_t>(expected));
    }
    for (const std::string& field : fields) bytes_ += field.size() + 1;
    for (std::size_t c = 0; c < fields.size(); ++c) {
      const std::string& field = fields[c];
      if (field.empty()) continue;
      cell_.row = static_cast<std::int32_t>(row);
      cell_.column = static_cast<std::int32_t>(c);
      cell_.isFormula = field[0] == '=';
      if (!cell_.isFormula) {
        cell_.value = typedValue(field);
        to_.cell(0, std::move(cell_));
        continue;
      }
      cell_.value = Value{};
      cell_.formula.assign(field, 1);
      try {
        to_.cell(0, std::move(cell_));
      } catch (const ParseError& e) {
        throw InputError(locateCell(fileName_, row, c) + ": formula " + field +
                         " does not parse: " + e.message);
      }
    }
  }

 private:
  static constexpr std::size_t sampleRows = 1024;
  const std::string& fileName_;
  BookReceiver& to_;
  CellData cell_;
  std::size_t rows_ = 0;
  std::uintmax_t expectedBytes_ = 0;
  std::uintmax_t bytes_ = 0;
};

}  // namespace

void readCsvBook(std::string_view text, const std::string& fileName, BookReceiver& to) {
  CsvSheet sheet(fileName, to);
  forEachCsvRecord(text, fileName, [&](const std::vector<std::string>& fields) { sheet.add(fields); });
}

void readCsvFile(const std::string& path, BookReceiver& to) {
  CsvSheet sheet(path, to);
  std::error_code unknown;
  if (const auto size = std::filesystem::file_size(path, unknown); !unknown)
    sheet.expectBytes(size);
  forEachCsvRecordInFile(path, [&](const std::vector<std::string>& fields) { sheet.add(fields); });
}

std::string csvText(const SheetData& sheet) {
  std::string out;
  std::int32_t row = 0;
  std::int32_t column = 0;  // the next to write in `row`
  // Commas up to the cell at (r, k), closing the rows before it.
  auto moveTo = [&](std::int32_t r, std::int32_t k) {
    for (; row < r; ++row, column = 0) {
      for (; column + 1 < sheet.columns; ++column) out += ',';
      out += '\n';
    }
    for (; column < k; ++column) out += ',';
  };
  sheet.forEachCell(
      [&](const CellData& c) {
        moveTo(c.row, c.column);
        // Empty shows nothing: a formula never leaves a cell empty, a typed cell may be.
        if (c.value.kind() == Value::Kind::Text) {
          appendCsvField(out, c.value.text());
        } else {
          appendScalarText(out, c.value);
        }
      },
      SheetData::Detail::Values);
  moveTo(sheet.rows, 0);
  return out;
}

}  // namespace host
