// The one recorder of the simulation: every simulated call of every area is logged here, and every
// failure a test injects is answered from here.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "winapi/sim/area.h"
#include "winapi/win32.h"

namespace winsim {

// One call as the product made it: its text arguments (a null pointer as nullopt) and its other
// arguments as numbers, each in the order the function takes them, the bytes it handed over or got
// back where it moves data, and what it answered. Each function's comment says what it logs.
struct ApiCall {
  ApiCall(std::string name, std::vector<std::optional<std::wstring>> textArguments = {},
          std::vector<std::int64_t> numberArguments = {}, std::int64_t answer = 0)
      : function(std::move(name)),
        texts(std::move(textArguments)),
        numbers(std::move(numberArguments)),
        result(answer) {}

  std::string function;
  std::vector<std::optional<std::wstring>> texts;
  std::vector<std::int64_t> numbers;
  std::int64_t result = 0;
  std::vector<std::uint8_t> bytes;
  const Area* area = nullptr;  // whose call it is
};

// A text argument as the log keeps it.
inline std::optional<std::wstring> argText(const wchar_t* text) {
  return text != nullptr ? std::optional<std::wstring>(text) : std::nullopt;
}

// Failures are injected by function: the next `times` calls of it fail with `code` (the HRESULT of
// a COM call, the status of a registry or Windows Installer call, the error GetLastError reports
// after any other call), only those for which `when` holds, after `skip` of them were answered as
// usual (each failure counts every call it matches). Or the k-th call that can fail fails, whatever
// its function, with that function's usual failure. Calls that close, release or free are never
// failed and not counted.
class Recorder final : public Area {
 public:
  static constexpr std::size_t kAlways = std::numeric_limits<std::size_t>::max();
  using When = std::function<bool(const ApiCall&)>;

  // ---- The log, in the order the calls were made
  const std::vector<ApiCall>& all() const { return calls_; }
  std::vector<ApiCall> of(const std::string& function) const;
  // The calls of one area, e.g. of(registry()).
  std::vector<ApiCall> of(const Area& area) const;
  std::size_t count(const std::string& function) const;
  // The functions called, in order, e.g. {"CreateMutexW", "WaitForSingleObject", ...}.
  std::vector<std::string> functions() const;
  std::vector<std::string> functions(const Area& area) const;

  // ---- Failures
  void inject(const std::string& function, std::int64_t code, When when = {}, std::size_t skip = 0,
              std::size_t times = kAlways);
  // Counted from 1 since the last reset or new run; 0 fails none.
  void failCall(std::size_t k) { failAt_ = k; }
  // Calls that could have failed so far: a clean run's count bounds a sweep.
  std::size_t fallibleCalls() const { return counted_; }
  // The function of the k-th call, once it has failed.
  const std::string& failedCall() const { return failed_; }

  // Another run in the same world: the calls made and the k-th failure are forgotten, the failures
  // injected by function stay.
  void newRun();
  void reset() override;

  // Used by the areas.
  std::optional<std::int64_t> take(const ApiCall& call, std::int64_t usual);
  void add(const Area& area, ApiCall call);

 private:
  struct Failure {
    std::string function;
    std::int64_t code;
    When when;
    std::size_t skip;
    std::size_t times;
  };
  std::vector<ApiCall> calls_;
  std::vector<Failure> failures_;
  std::size_t failAt_ = 0;
  std::size_t counted_ = 0;
  std::string failed_;
};

Recorder& recorder();

}  // namespace winsim
