/*
 * Counts each callback by function number in a small linear table, and returns a scheduled
 * refusal's code when a function's count reaches it.
 */
#include "host/addins/instruments.h"

#include <algorithm>

namespace host {

std::optional<int> Instruments::count(int function) {
  ++allCalls;
  auto it = std::find_if(counts_.begin(), counts_.end(),
                         [function](const auto& c) { return c.first == function; });
  if (it == counts_.end()) it = counts_.insert(counts_.end(), {function, 0});
  const std::size_t n = ++it->second;
  for (auto r = refusals_.begin(); r != refusals_.end(); ++r) {
    if (r->function == function && r->call == n) {
      const int code = r->code;
      refusals_.erase(r);
      return code;
    }
  }
  return std::nullopt;
}

std::size_t Instruments::calls(int function) const {
  for (const auto& c : counts_)
    if (c.first == function) return c.second;
  return 0;
}

void Instruments::refuse(int function, std::size_t nth, int code) {
  std::erase_if(refusals_, [function](const Refusal& r) { return r.function == function; });
  // nth is counted from the calls so far: after 3 calls, refuse(f, 2, c) refuses call 5. Each
  // function has at most one pending refusal.
  refusals_.push_back({function, calls(function) + nth, code});
}

}  // namespace host
