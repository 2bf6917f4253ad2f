// A part of the simulated world: the registry, the files, the processes, ... Each area registers
// itself when it is made, so resetting the world is resetting every area there is; a new area needs
// no line anywhere else for that.
#pragma once

#include <cstdint>
#include <optional>

namespace winsim {

struct ApiCall;

// Puts every part of the world back to its empty state.
void resetWorld();

class Area {
 public:
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;

  virtual void reset() = 0;

  // What the simulated functions of an area do with each call: ask whether it is to fail (`usual`
  // is its failure when it is the k-th call), then log it as this area's. record answers the
  // call's result.
  std::optional<std::int64_t> fault(const ApiCall& call, std::int64_t usual) const;
  std::int64_t record(ApiCall call) const;

 protected:
  Area();
  virtual ~Area();
};

}  // namespace winsim
