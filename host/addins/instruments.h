// What the host counts and times of an add-in, and the callbacks it refuses on request: for tests
// and benchmarks, never in the way of an ordinary call.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "xlcall/xlcall.h"

namespace host {

struct Instruments {
  // Counts an Excel4v call of `function`; the code to answer instead of acting when this call
  // is to be refused.
  std::optional<int> count(int function);
  std::size_t calls(int function) const;
  void refuse(int function, std::size_t nth, int code);

  std::size_t allCalls = 0;

  // The add-in's own time: a call's time less its callbacks'.
  bool measuring = false;
  std::chrono::nanoseconds addinTime{0};
  std::chrono::nanoseconds callbackTime{0};  // inside Excel4v, while measuring

  // Timing the add-in alone: one call's callbacks recorded with the host's answers, then the same
  // answers replayed to the same callbacks.
  enum class Replay { Off, Recording, Replaying } replay = Replay::Off;
  struct Answer {
    int function;
    XlOper result;
    int code;
  };
  std::vector<Answer> answers;
  std::size_t nextAnswer = 0;

 private:
  struct Refusal {
    int function;
    std::size_t call;  // the call number to refuse
    int code;
  };
  std::vector<std::pair<int, std::size_t>> counts_;  // by function number, a handful
  std::vector<Refusal> refusals_;
};

}  // namespace host
