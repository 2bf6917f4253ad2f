/*
 * Holds the list of live areas, the shared call log and the injected failures. Each Area adds
 * itself on construction and removes itself on destruction, so resetWorld reaches every one, the
 * recorder included. Areas call fault before acting and record afterwards, and take answers two
 * kinds of failure: those injected by function, and the k-th fallible call.
 */
#include "winapi/sim/recorder.h"

#include <algorithm>

namespace winsim {

namespace {

// Every area made so far, in the order they were made.
std::vector<Area*>& areas() {
  // Built on first use, so it exists before any Area's constructor pushes into it, whatever order
  // the statics are made in.
  static std::vector<Area*> all;
  return all;
}

}  // namespace

Area::Area() {
  areas().push_back(this);
}

Area::~Area() {
  std::erase(areas(), this);
}

std::optional<std::int64_t> Area::fault(const ApiCall& call, std::int64_t usual) const {
  return recorder().take(call, usual);
}

std::int64_t Area::record(ApiCall call) const {
  const std::int64_t result = call.result;
  recorder().add(*this, std::move(call));
  return result;
}

void resetWorld() {
  for (Area* area : areas()) area->reset();
}

std::vector<ApiCall> Recorder::of(const std::string& function) const {
  std::vector<ApiCall> found;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(found),
               [&](const ApiCall& call) { return call.function == function; });
  return found;
}

std::vector<ApiCall> Recorder::of(const Area& area) const {
  std::vector<ApiCall> found;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(found),
               [&](const ApiCall& call) { return call.area == &area; });
  return found;
}

std::size_t Recorder::count(const std::string& function) const {
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(),
                    [&](const ApiCall& call) { return call.function == function; }));
}

std::vector<std::string> Recorder::functions() const {
  std::vector<std::string> names;
  for (const auto& call : calls_) names.push_back(call.function);
  return names;
}

std::vector<std::string> Recorder::functions(const Area& area) const {
  std::vector<std::string> names;
  for (const auto& call : calls_)
    if (call.area == &area) names.push_back(call.function);
  return names;
}

void Recorder::inject(const std::string& function, std::int64_t code, When when, std::size_t skip,
                      std::size_t times) {
  if (times != 0) failures_.push_back(Failure{function, code, std::move(when), skip, times});
}

std::optional<std::int64_t> Recorder::take(const ApiCall& call, std::int64_t usual) {
  // Every call that reaches take is counted. With failAt_ at 0 nothing matches, since counted_ is
  // at least 1 here.
  const bool kth = ++counted_ == failAt_;
  if (kth) failed_ = call.function;
  // Every failure that matches sees the call, so each counts its own skips; the first due answers.
  std::optional<std::int64_t> code;
  // Example: failures A (skip 1) then B (skip 0) on one function. The first call drops A's skip to
  // 0 and B answers it. The second call is answered by A, which comes first in the list.
  for (auto it = failures_.begin(); it != failures_.end();) {
    if (it->function != call.function || (it->when && !it->when(call))) {
      ++it;
    } else if (it->skip != 0) {
      --it->skip;
      ++it;
    } else if (code) {
      ++it;
    } else {
      code = it->code;
      // erase returns the next element, so the loop goes on. A failure with kAlways is never used
      // up.
      it = it->times != kAlways && --it->times == 0 ? failures_.erase(it) : it + 1;
    }
  }
  if (code) return code;
  // An injected code wins over the k-th failure, though failed_ still names the k-th call.
  return kth ? std::optional<std::int64_t>(usual) : std::nullopt;
}

void Recorder::add(const Area& area, ApiCall call) {
  call.area = &area;
  calls_.push_back(std::move(call));
}

void Recorder::newRun() {
  calls_.clear();
  failAt_ = 0;
  counted_ = 0;
  failed_.clear();
}

void Recorder::reset() {
  newRun();
  failures_.clear();
}

Recorder& recorder() {
  static Recorder instance;
  return instance;
}

}  // namespace winsim
