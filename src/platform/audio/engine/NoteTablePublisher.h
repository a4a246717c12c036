#pragma once

#include "audio/engine/NoteTable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// The note table the MIDI thread fires from, replaced whole by other threads. A reader marks
// its call (begin/end); a replaced table is freed once no call that may hold it is under way.
class NoteTablePublisher {
 public:
  NoteTablePublisher() = default;
  // No MIDI delivery runs any more.
  ~NoteTablePublisher() { delete m_table.exchange(nullptr); }
  NoteTablePublisher(const NoteTablePublisher&) = delete;
  NoteTablePublisher& operator=(const NoteTablePublisher&) = delete;

  // Runs on the audio thread: no locks, no allocation.
  // The table in force (or null) until endRead(); one reader thread at a time.
  const NoteTable* beginRead() {
    // Odd while the table is in use (see publish).
    m_calls.fetch_add(1, std::memory_order_seq_cst);
    return m_table.load(std::memory_order_seq_cst);
  }
  // Runs on the audio thread: no locks, no allocation.
  void endRead() { m_calls.fetch_add(1, std::memory_order_seq_cst); }

  // Any thread but the reader's: builds a table with `build()` and puts it in force. Builds are
  // taken in turn from the snapshot to the publication, so a table never replaces a newer one.
  template <class Build> void rebuild(Build build) {
    std::lock_guard lock(m_mutex);
    publish(build());
  }

 private:
  void publish(std::unique_ptr<NoteTable> table);

  std::atomic<NoteTable*> m_table { nullptr };
  std::atomic<std::uint64_t> m_calls { 0 };
  std::mutex m_mutex; // between the threads that replace the table
};
