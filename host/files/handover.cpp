#include "host/files/handover.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "host/files/worker.h"

namespace host {

namespace {

// One call of the reader's: a cell, or any other (rare) call as a closure.
struct Call {
  std::size_t sheet = 0;
  CellData cell;
  std::function<void(BookReceiver&)> other;
};
using Batch = std::vector<Call>;
constexpr std::size_t kBatch = 1024;

// Thrown on the reader's thread when the receiver has failed: it unwinds the reader.
struct Stopped {};

// The handover: at most one full batch waits; the batches' vectors go round, keeping their room.
class Channel {
 public:
  // The reader's full batch for an empty one. Throws Stopped once the receiver has stopped.
  void put(Batch& batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_ || stopped_; });
    if (stopped_) throw Stopped{};
    ready_.swap(batch);
    waiting_ = true;
    changed_.notify_all();
  }
  void finish(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    failure_ = std::move(failure);
    changed_.notify_all();
  }
  // The next batch for the receiver's spent one; false when the reader is done and none waits.
  bool take(Batch& batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_ || finished_; });
    if (!waiting_) return false;
    batch.clear();
    ready_.swap(batch);
    waiting_ = false;
    changed_.notify_all();
    return true;
  }
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  std::exception_ptr failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Batch ready_;
  bool waiting_ = false;
  bool finished_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

// The receiver the reader is given, on its own thread.
class Forwarder final : public BookReceiver {
 public:
  explicit Forwarder(Channel& channel) : channel_(channel) { batch_.reserve(kBatch); }
  void flush() {
    if (!batch_.empty()) channel_.put(batch_);
  }

  void cell(std::size_t sheet, CellData&& cell) override {
    batch_.push_back({sheet, std::move(cell), {}});
    if (batch_.size() >= kBatch) flush();
  }
  void dateSystem(DateSystem system) override {
    later([system](BookReceiver& to) { to.dateSystem(system); });
  }
  void sheets(std::vector<std::string> names) override {
    later([names = std::move(names)](BookReceiver& to) mutable { to.sheets(std::move(names)); });
  }
  void formats(std::vector<std::string> codes) override {
    later([codes = std::move(codes)](BookReceiver& to) mutable { to.formats(std::move(codes)); });
  }
  void widths(std::size_t sheet, std::vector<ColumnWidth> widths) override {
    later([sheet, widths = std::move(widths)](BookReceiver& to) mutable {
      to.widths(sheet, std::move(widths));
    });
  }
  void extent(std::size_t sheet, std::size_t rows, std::size_t columns) override {
    later([=](BookReceiver& to) { to.extent(sheet, rows, columns); });
  }
  void expectRows(std::size_t sheet, std::size_t rows) override {
    later([=](BookReceiver& to) { to.expectRows(sheet, rows); });
  }
  void iteration(const Iteration& asked) override {
    later([asked](BookReceiver& to) { to.iteration(asked); });
  }
  void tables(std::vector<Table> tables) override {
    later([tables = std::move(tables)](BookReceiver& to) mutable { to.tables(std::move(tables)); });
  }
  void definedNames(std::vector<DefinedName> names) override {
    later([names = std::move(names)](BookReceiver& to) mutable {
      to.definedNames(std::move(names));
    });
  }

 private:
  void later(std::function<void(BookReceiver&)> call) {
    batch_.push_back({0, {}, std::move(call)});
  }

  Channel& channel_;
  Batch batch_;
};

}  // namespace

void readBeside(const std::function<void(BookReceiver&)>& read, BookReceiver& to) {
  Channel channel;
  Worker reader;  // after the channel its task uses: done before it goes
  reader.start([&] {
    std::exception_ptr failure;
    try {
      Forwarder forwarder(channel);
      read(forwarder);
      forwarder.flush();
    } catch (const Stopped&) {
      // The receiver failed: its exception is the one thrown.
    } catch (...) {
      failure = std::current_exception();
    }
    channel.finish(std::move(failure));
  });
  try {
    Batch batch;
    while (channel.take(batch)) {
      for (Call& call : batch) {
        if (call.other) call.other(to);
        else to.cell(call.sheet, std::move(call.cell));
      }
    }
  } catch (...) {
    channel.stop();
    reader.wait();
    throw;
  }
  reader.wait();
  if (std::exception_ptr failure = channel.failure()) std::rethrow_exception(failure);
}

}  // namespace host
