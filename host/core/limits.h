// How far a sheet reaches, and how far the add-in interface's references do: one place for every
// reader, writer, the formula language and the add-in host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::limits {

// What a sheet holds and its formulas name: A..XFD and rows 1..1048576, what a file may hold.
inline constexpr std::int32_t sheetRows = 1048576;
inline constexpr std::int32_t sheetColumns = 16384;
// The last of them, zero-based.
inline constexpr std::int32_t lastSheetRow = sheetRows - 1;
inline constexpr std::int32_t lastSheetColumn = sheetColumns - 1;

// What the add-in interface's references can carry: A..IV and rows 1..65536 (16-bit rows, 8-bit
// columns). Stores keep the cells within it in bulk and the few beyond it aside: a workbook's
// cells lie within it, a stray one far beyond must cost no more than itself.
inline constexpr std::int32_t addinRows = 65536;
inline constexpr std::int32_t addinColumns = 256;

// The longest text a cell holds, in bytes.
inline constexpr std::size_t maxTextLength = 32767;

// A zero-based place on a sheet.
inline constexpr bool onSheet(std::int64_t row, std::int64_t column) {
  return row >= 0 && row < sheetRows && column >= 0 && column < sheetColumns;
}

// A zero-based place an add-in's reference can carry.
inline constexpr bool addinCanCarry(std::int64_t row, std::int64_t column) {
  return row >= 0 && row < addinRows && column >= 0 && column < addinColumns;
}

}  // namespace host::limits
