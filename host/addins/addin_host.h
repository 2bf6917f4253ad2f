// The host's side of the add-in interface: loads an add-in library, opens it, answers its Excel4v
// calls, and calls its registered functions by their type text on behalf of a Workbook. It also
// watches the add-in's memory discipline and can refuse calls, for tests.
//
//     auto book = host::Workbook::readCsvFile(path);
//     host::AddinHost addin(book);
//     if (!addin.load(addinPath)) fail(addin.lastError());
//     book.setFunctions(&addin);
//     print(book.toCsv());
//     addin.close();
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/engine/workbook.h"

namespace host {

class AddinHost : public Functions {
 public:
  explicit AddinHost(Workbook& book);
  ~AddinHost() override;  // closes the add-in if still open, then unloads it
  AddinHost(const AddinHost&) = delete;
  AddinHost& operator=(const AddinHost&) = delete;

  // Loads the library and calls xlAutoOpen. False (see lastError) when the library or an entry
  // point cannot be found or xlAutoOpen returns 0; what it registered before failing stays.
  bool load(const std::string& path);
  // Calls xlAutoClose once; returns its result (0 when nothing is loaded).
  int close();
  const std::string& lastError() const;

  std::int32_t find(std::string_view name) const override;
  std::uint64_t version() const override;
  Value call(std::int32_t id, const std::vector<Argument>& args, Workbook& book) override;

  // ---- what tests look at

  struct Registration {
    std::string module;
    std::string procedure;
    std::string typeText;
    std::string functionText;
  };
  // Every successful xlfRegister, in call order.
  const std::vector<Registration>& registrations() const;
  // Names currently usable from formulas (registered and not removed by xlfSetName).
  std::vector<std::string> registeredNames() const;
  // Every xlfSetName argument, in call order.
  const std::vector<std::string>& removedNames() const;
  // The file name the host answers to xlGetName.
  const std::string& addinFileName() const;

  // Excel4v calls per function number (refused ones included), and of all numbers together.
  std::size_t calls(int function) const;
  std::size_t allCalls() const;

  // For benchmarks: when on, the time spent inside the add-in's worksheet functions, less the
  // time its Excel4v calls spent in the host, adds up in addinTime().
  void measureAddinTime(bool on);
  std::chrono::nanoseconds addinTime() const;
  // For benchmarks: `rounds` calls of the function `id` with the add-in alone on the clock. The
  // host's answers to its callbacks are recorded from one real call and replayed, the argument
  // records built once: no clock read and no host work inside the timed loop. Nothing when the
  // function would not be called or its callbacks differ from call to call.
  std::optional<std::chrono::nanoseconds> timeAlone(std::int32_t id,
                                                    const std::vector<Argument>& args, int rounds);
  // Makes the n-th call (1-based, counted from now) of `function` return `code` without acting.
  void refuse(int function, std::size_t nth, int code);

  // Memory discipline: host values not given back, given back twice (in a later call, a value the
  // host did not hand out), add-in results not handed to xlAutoFree, ... ; empty when everything
  // was in order. Checked at the moment of asking.
  std::vector<std::string> memoryProblems() const;
  // Records the host still holds for the add-in (zero after every finished call).
  std::size_t liveHostValues() const;
  // Blocks of memory the host keeps for the values it hands out, in use or for reuse: once warm,
  // more calls of the same kinds add none.
  std::size_t hostBlocks() const;

  // Runs body as if the host had handed control to an add-in: for tests of the add-in's value
  // layer linked into the test itself.
  void handOver(const std::function<void()>& body);

  // Implementation; public for the Excel4v trampoline.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
