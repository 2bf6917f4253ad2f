/*
 * Indexes each searched line from cell value to the first and last position of that value, so
 * repeated exact lookups skip rescanning the line. LineIndex keeps three stores by kind: numbers
 * keyed by exact double, text under case-folded hashing and equality, and truth values in two
 * slots. LookupIndexes marks a line's first search with a null entry, and keeps a built index on a
 * later search.
 */
#include "host/functions/lookup_index.h"

#include <algorithm>
#include <cstdint>

#include "host/core/typed_entry.h"

namespace host {

// Each byte is hashed upper-cased so "abc" and "ABC" share a bucket, which FoldedEqual requires;
// the final shift folds the high half in for a 32-bit size_t.
std::size_t LineIndex::FoldedHash::operator()(std::string_view text) const {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the upper-cased bytes
  for (char c : text) h = (h ^ static_cast<unsigned char>(upperAscii(c))) * 1099511628211ull;
  return static_cast<std::size_t>(h ^ (h >> 32));
}

bool LineIndex::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

// If one value sits at positions 3, 7 and 9, first stays 3 and last ends at 9.
void LineIndex::note(Positions& p, std::int64_t position, bool added) {
  if (added) p.first = position;
  p.last = position;
}

void LineIndex::add(const Value& cell, std::int64_t position) {
  switch (cell.kind()) {
    case Value::Kind::Number: {
      auto [at, added] = numbers_.try_emplace(cell.number());
      note(at->second, position, added);
      return;
    }
    case Value::Kind::Text: {
      // Searching through a string_view means the text is copied only when it is new.
      auto at = texts_.find(std::string_view(cell.text()));
      const bool added = at == texts_.end();
      if (added) at = texts_.emplace(cell.text(), Positions{}).first;
      note(at->second, position, added);
      return;
    }
    case Value::Kind::Boolean: {
      auto& slot = truths_[cell.boolean() ? 1 : 0];
      if (!slot) slot = Positions{position, position};
      slot->last = position;
      return;
    }
    default:
      return;  // an empty cell or an error is never looked up
  }
}

const LineIndex::Positions* LineIndex::find(const Value& wanted) const {
  switch (wanted.kind()) {
    case Value::Kind::Number: {
      const auto at = numbers_.find(wanted.number());
      return at == numbers_.end() ? nullptr : &at->second;
    }
    case Value::Kind::Text: {
      const auto at = texts_.find(std::string_view(wanted.text()));
      return at == texts_.end() ? nullptr : &at->second;
    }
    case Value::Kind::Boolean: {
      const auto& slot = truths_[wanted.boolean() ? 1 : 0];
      return slot ? &*slot : nullptr;
    }
    default:
      return nullptr;
  }
}

const LineIndex* LookupIndexes::find(const Line& line) const {
  const auto at = lines_.find(line);
  return at == lines_.end() ? nullptr : at->second.get();
}

bool LookupIndexes::searchedAgain(const Line& line) {
  // A null placeholder is stored the first time, so the second call for the same line returns
  // true.
  return !lines_.try_emplace(line).second;
}

const LineIndex& LookupIndexes::keep(const Line& line, LineIndex index) {
  auto& slot = lines_[line];
  // An index stored meanwhile wins, and the one passed in is then discarded.
  if (!slot) slot = std::make_unique<LineIndex>(std::move(index));
  return *slot;
}

}  // namespace host
