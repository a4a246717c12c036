#include "audio/engine/NoteTablePublisher.h"

#include <thread>

// Under m_mutex.
void NoteTablePublisher::publish(std::unique_ptr<NoteTable> table) {
  NoteTable* old = m_table.exchange(table.release(), std::memory_order_seq_cst);
  // A call that started before the exchange may still read the old table; one that starts
  // after it reads the new one. Such a call lasts microseconds.
  const std::uint64_t calls = m_calls.load(std::memory_order_seq_cst);
  if (calls & 1)
    while (m_calls.load(std::memory_order_seq_cst) == calls)
      std::this_thread::yield();
  delete old;
}
