// What the host has handed to the add-in and not yet had back, and the memory behind it. Flat
// tables and reused blocks: once warm, handing out and giving back allocate nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "xlcall/xlcall.h"
#include "host/addins/records.h"

namespace host {

class MemoryLedger {
 public:
  // Hands the record build(block) makes to the add-in, tracked by the pointer it owns; a block
  // it does not use (the record owns nothing, or building threw) goes straight back.
  template <class Build>
  XlOper handOut(const Build& build) {
    Block& block = take();
    try {
      return track(build(block), block);
    } catch (...) {
      spare_.push_back(&block);
      throw;
    }
  }
  // The add-in gives a record back (xlFree). A record that owns nothing is harmless.
  void giveBack(const XlOper& record);
  // Control came back from the add-in: what was given back is forgotten (the add-in holds nothing
  // of ours past its return, and a host that keeps its add-in loaded must not grow per call) and
  // its blocks are free for reuse. Until then none is reused, so a second xlFree is still told
  // from a stranger's pointer.
  void handoverEnded();
  // While on, given-back blocks are kept intact until keepNone(): a recorded answer is replayed.
  void keepGivenBack(bool on) { keep_ = on; }
  void keepNone();

  std::size_t live() const { return live_.size(); }
  // Blocks held, in use or spare: bounded by the most records out at once, however many calls.
  std::size_t blocks() const { return blocks_.size(); }
  // Every fault of the add-in's discipline, in order.
  std::vector<std::string>& problems() { return problems_; }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  Block& take();
  XlOper track(const XlOper& record, Block& block);

  struct Entry {
    const void* owned;
    Block* block;
  };
  std::vector<std::unique_ptr<Block>> blocks_;  // every block, owned here
  std::vector<Block*> spare_;
  std::vector<Entry> live_;       // handed out, not yet given back
  std::vector<Entry> givenBack_;  // during the current hand-over
  std::vector<Block*> kept_;
  bool keep_ = false;
  std::vector<std::string> problems_;
};

}  // namespace host
