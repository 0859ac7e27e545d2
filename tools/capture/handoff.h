// capture's hand-over between threads: a first-in first-out queue of owned items. A fixed set of
// items circulates between two of them (the free ones and the filled ones), so the producer waits
// when all are in flight, nothing is allocated while a capture runs, and a push never has to
// wait: a queue holds at most the items in circulation.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

template <class T>
class CaptureFifo {
 public:
  // `capacity`: the number of items in circulation.
  explicit CaptureFifo(size_t capacity) : ring_(capacity) {}

  void push(T item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ring_[(head_ + count_) % ring_.size()] = std::move(item);
      ++count_;
    }
    ready_.notify_one();
  }

  // Waits for an item; false once the queue is closed and empty.
  bool pop(T* item) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return count_ > 0 || closed_; });
    if (count_ == 0) return false;
    *item = std::move(ring_[head_]);
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return true;
  }

  // No more pushes: pop() returns what is left, then false.
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<T> ring_;
  size_t head_ = 0, count_ = 0;
  bool closed_ = false;
};
