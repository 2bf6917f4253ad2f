/*
 * Runs tasks one at a time on a thread that the first start creates. task_ is the handoff under
 * mutex_: start sets it, loop clears it when the task returns, and changed_ wakes both sides. A
 * task's exception is kept in failure_ and thrown by the next wait or start.
 */
#include "host/files/worker.h"

#include <utility>

namespace host {

Worker::~Worker() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !task_; });
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Worker::start(std::function<void()> task) {
  wait();
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = std::move(task);
  }
  changed_.notify_all();
}

void Worker::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !task_; });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Worker::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return task_ || ending_; });
    // With no task, the wake can only come from ending_, which the destructor sets.
    if (!task_) return;
    lock.unlock();
    std::exception_ptr failed;
    try {
      task_();
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    failure_ = failed;
    task_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace host
