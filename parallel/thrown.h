// What the threads of one job threw, kept until every thread has joined and then thrown on the
// caller's thread, where the job's own catch can turn it into a message.
#pragma once
#include <exception>
#include <functional>
#include <mutex>

namespace parallel {

class Thrown {
 public:
  // Runs work(index); an exception it throws is kept (the first one only) instead of ending the
  // process, which an exception leaving a thread's function does.
  void Run(const std::function<void(unsigned)>& work, unsigned index) {
    try {
      work(index);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!first_) first_ = std::current_exception();
    }
  }
  // After the join: throws the first kept exception, if any.
  void Rethrow() {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr first_;
};

}  // namespace parallel
