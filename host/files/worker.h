// A second thread that runs one task at a time beside the caller: a package's inflating and
// deflating (zlib, and the checksum) overlap the scanning and rewriting of its XML.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace host {

class Worker {
 public:
  Worker() = default;
  // Waits for the task at hand (what it threw is dropped: the caller is leaving), then ends the
  // thread.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs `task` on the worker's thread once the task before it is done; a failure of that one
  // is thrown here. The thread starts with the first task.
  void start(std::function<void()> task);
  // Returns when the task at hand is done, throwing what it threw.
  void wait();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;  // set while a task waits or runs
  bool ending_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: it starts after the rest is built and ends before it goes
};

}  // namespace host
