// How far a sheet reaches: one place for every reader, writer and the formula language.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::limits {

// What the host holds and its formulas name: A..IV and rows 1..65536, the reach of the add-in
// interface's references.
inline constexpr std::int32_t rows = 65536;
inline constexpr std::int32_t columns = 256;
// The last of them, zero-based.
inline constexpr std::int32_t lastRow = rows - 1;
inline constexpr std::int32_t lastColumn = columns - 1;
// What an xlsx file's cell names may say: A..XFD and rows 1..1048576.
inline constexpr std::int32_t fileRows = 1048576;
inline constexpr std::int32_t fileColumns = 16384;

// The longest text a cell holds, in bytes.
inline constexpr std::size_t maxTextLength = 32767;

// A zero-based place within the host's reach.
inline constexpr bool withinReach(std::int64_t row, std::int64_t column) {
  return row >= 0 && row < rows && column >= 0 && column < columns;
}

}  // namespace host::limits
