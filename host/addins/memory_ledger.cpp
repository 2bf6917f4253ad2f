/*
 * Keeps every Block it makes in blocks_ and lends them through spare_. take pops a block and
 * clears it. track files the block in live_ under the record's owned pointer. giveBack moves the
 * entry to givenBack_. handoverEnded then returns those blocks to spare_, or to kept_ while
 * keeping.
 */
#include "host/addins/memory_ledger.h"

#include <algorithm>

namespace host {

Block& MemoryLedger::take() {
  if (spare_.empty()) {
    blocks_.push_back(std::make_unique<Block>());
    spare_.push_back(blocks_.back().get());
  }
  Block* block = spare_.back();
  spare_.pop_back();
  block->clear();
  return *block;
}

XlOper MemoryLedger::track(const XlOper& record, Block& block) {
  const void* p = ownedPointer(record);
  // A record that owns nothing needs no block, so the block returns to spare_ at once.
  if (p == nullptr) {
    spare_.push_back(&block);
    return record;
  }
  live_.push_back({p, &block});
  return record;
}

void MemoryLedger::giveBack(const XlOper& record) {
  const void* p = ownedPointer(record);
  if (p == nullptr) return;
  const auto owns = [p](const Entry& e) { return e.owned == p; };
  if (auto it = std::find_if(live_.begin(), live_.end(), owns); it != live_.end()) {
    givenBack_.push_back(*it);
    if (!keep_) it->block->release();
    *it = live_.back();
    live_.pop_back();
  } else if (std::any_of(givenBack_.begin(), givenBack_.end(), owns)) {
    problems_.push_back("a host value was given back twice");
  } else {
    problems_.push_back("xlFree of a value the host did not hand out");
  }
}

void MemoryLedger::handoverEnded() {
  for (const Entry& e : givenBack_) (keep_ ? kept_ : spare_).push_back(e.block);
  givenBack_.clear();
}

void MemoryLedger::keepNone() {
  for (Block* block : kept_) block->release();
  spare_.insert(spare_.end(), kept_.begin(), kept_.end());
  kept_.clear();
}

}  // namespace host
