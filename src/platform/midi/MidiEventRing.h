#pragma once
// The queues between the MIDI driver's thread and the UI thread: fixed rings of events. One
// thread writes (the driver's callback), one reads (the UI); neither ever waits, so a real-time
// driver thread is never blocked by the UI. A full ring drops the new event.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace midi {

struct RawMidiEvent {
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  double timeMs = 0; // arrival, on the steady clock, in milliseconds
  std::uint64_t firedSound = 0; // the sound the note already started on arrival (0: none)
  std::uint64_t sequence = 0; // arrival order across the input's rings
};

template <std::size_t Capacity> class EventRing {
 public:
  static constexpr std::size_t kCapacity = Capacity;

  // Writer side. False when the ring is full: the event is dropped.
  bool push(const RawMidiEvent& event) {
    const std::size_t write = m_write.load(std::memory_order_relaxed);
    if (write - m_read.load(std::memory_order_acquire) >= kCapacity) return false;
    m_events[write % kCapacity] = event;
    m_write.store(write + 1, std::memory_order_release);
    return true;
  }

  // Writer side. A ring with room now keeps it until the writer pushes: the reader only frees.
  bool full() const {
    return m_write.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire)
        >= kCapacity;
  }

  // Reader side.
  std::size_t size() const {
    return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed);
  }

  // Reader side: the oldest event, left in the ring; null when none waits.
  const RawMidiEvent* peek() const {
    const std::size_t read = m_read.load(std::memory_order_relaxed);
    if (m_write.load(std::memory_order_acquire) == read) return nullptr;
    return &m_events[read % kCapacity];
  }

  bool pop(RawMidiEvent& event) {
    const RawMidiEvent* oldest = peek();
    if (!oldest) return false;
    event = *oldest;
    m_read.store(m_read.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return true;
  }

  // Reader side: forgets what waits. Safe while the writer goes on writing.
  void clear() { m_read.store(m_write.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  std::array<RawMidiEvent, kCapacity> m_events {};
  // Free-running counters; their difference is the fill level. Apart so that the two threads
  // do not share a cache line.
  alignas(64) std::atomic<std::size_t> m_write { 0 };
  alignas(64) std::atomic<std::size_t> m_read { 0 };
};

// The input's queue of 1024 events.
using MidiEventRing = EventRing<1024>;

} // namespace midi
