// Named mutexes with scriptable owners.
#pragma once

#include <map>
#include <string>

#include "winapi/sim/area.h"

namespace winsim {

class Mutexes final : public Area {
 public:
  void reset() override { state_.clear(); }
  // Another process owns the mutex and keeps it longer than anyone waits.
  void holdElsewhere(const std::wstring& name);
  // Its owner ended while owning it: the next wait answers WAIT_ABANDONED and takes it.
  void abandon(const std::wstring& name);
  // Whether this process owns it now (acquired and not yet released).
  bool ownedHere(const std::wstring& name) const;

  // Used by the simulated functions.
  enum class Owner { none, here, elsewhere, abandoned };
  struct State {
    Owner owner = Owner::none;
    int count = 0;
  };
  State& state(const std::wstring& name) { return state_[name]; }

 private:
  std::map<std::wstring, State> state_;
};

Mutexes& mutexes();

}  // namespace winsim
