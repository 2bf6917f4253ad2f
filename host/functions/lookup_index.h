// Exact lookups into a line searched again and again (a VLOOKUP per row into one table): where
// each value stands, kept while the cells' values stand, so a lookup asks a hash table instead of
// scanning the line once per call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/core/value.h"

namespace host {

// The first and last position of each value of one line; a value compares as a lookup compares
// it (a number with numbers exactly, text with text without regard to ASCII case, a truth value
// with truth values).
class LineIndex {
 public:
  struct Positions {
    std::int64_t first;
    std::int64_t last;
  };
  // Positions are added in increasing order.
  void add(const Value& cell, std::int64_t position);
  const Positions* find(const Value& wanted) const;

 private:
  static void note(Positions& p, std::int64_t position, bool added);
  // Text found without regard to ASCII case, and without a folded copy per lookup.
  struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
  };
  struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::unordered_map<double, Positions> numbers_;
  std::unordered_map<std::string, Positions, FoldedHash, FoldedEqual> texts_;
  std::optional<Positions> truths_[2];
};

// The indexes of one calculation, by the line they index. A line is indexed when it is searched a
// second time: one search is cheaper scanned. The owner clears them whenever a cell may change.
class LookupIndexes {
 public:
  // A line: `area`'s row (across) or column `fixed`, counted from the area's first.
  struct Line {
    Area area;
    bool across;
    std::int64_t fixed;
    bool operator==(const Line&) const = default;
  };
  // Lines shorter than this are scanned: a hash table does not pay for them.
  static constexpr std::int64_t shortest = 32;

  // The line's index, if one is kept.
  const LineIndex* find(const Line& line) const;
  // Notes a search of a line that has no index: true when it was searched before, so that one
  // pays.
  bool searchedAgain(const Line& line);
  // Keeps the index built for a line (an index built meanwhile, by a lookup nested in reading the
  // line's cells, stays).
  const LineIndex& keep(const Line& line, LineIndex index);
  void clear() { lines_.clear(); }

 private:
  struct LineHash {
    std::size_t operator()(const Line& l) const {
      return AreaHash{}(l.area) * 31 + static_cast<std::size_t>(l.fixed) * 2 + (l.across ? 1 : 0);
    }
  };
  // nullptr: searched once, no index yet.
  std::unordered_map<Line, std::unique_ptr<LineIndex>, LineHash> lines_;
};

}  // namespace host
