#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

// A single-producer/single-consumer ring of plain values. One thread writes, one other thread
// reads; neither ever waits for the other, so the audio callback can be the reader (or the
// writer) without risking a priority inversion. The capacity is rounded up to a power of two.
template <typename T> class SpscRing {
 public:
  explicit SpscRing(std::size_t minCapacity) {
    std::size_t capacity = 1;
    while (capacity < minCapacity)
      capacity <<= 1;
    m_mask = capacity - 1;
    // Left uninitialised: pages never written are never made resident, so a ring that only
    // ever holds a file's first part costs only that part.
    m_data = std::unique_ptr<T[]>(new T[capacity]);
  }

  std::size_t capacity() const { return m_mask + 1; }

  // Producer side.
  std::size_t writeSpace() const {
    return capacity()
        - (m_write.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire));
  }

  // Producer side: copies up to count values, returns how many were taken.
  std::size_t write(const T* values, std::size_t count) {
    const std::size_t write = m_write.load(std::memory_order_relaxed);
    const std::size_t space = capacity() - (write - m_read.load(std::memory_order_acquire));
    if (count > space) count = space;
    for (std::size_t i = 0; i < count; ++i)
      m_data[(write + i) & m_mask] = values[i];
    m_write.store(write + count, std::memory_order_release);
    return count;
  }

  bool push(const T& value) { return write(&value, 1) == 1; }

  // Consumer side.
  std::size_t readAvailable() const {
    return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed);
  }

  // Consumer side: copies up to count values out, returns how many were copied.
  std::size_t read(T* values, std::size_t count) {
    const std::size_t read = m_read.load(std::memory_order_relaxed);
    const std::size_t available = m_write.load(std::memory_order_acquire) - read;
    if (count > available) count = available;
    for (std::size_t i = 0; i < count; ++i)
      values[i] = m_data[(read + i) & m_mask];
    m_read.store(read + count, std::memory_order_release);
    return count;
  }

  bool pop(T& value) { return read(&value, 1) == 1; }

 private:
  std::unique_ptr<T[]> m_data;
  std::size_t m_mask = 0;
  // Free-running counters; their difference is the fill level. Kept on separate cache lines
  // so that the two threads do not fight over one.
  alignas(64) std::atomic<std::size_t> m_write { 0 };
  alignas(64) std::atomic<std::size_t> m_read { 0 };
};
