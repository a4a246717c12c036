#pragma once

#include "audio/engine/NoteTable.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class AudioSource;
class BlankPool;
class DecoderService;
class Renderer;

// The user-interface thread's side of a MIDI fire: it takes over the sound the MIDI thread
// started, once the output has started it, unless a later play or stop took its place.
class FireAdoption {
 public:
  FireAdoption(Renderer& renderer, DecoderService& decoder, BlankPool& blanks)
      : m_renderer(renderer), m_decoder(decoder), m_blanks(blanks) { }

  // User-interface thread: takes over the sound fired under that serial. Waits up to a few
  // periods (`periodsUs`) for the output to start it, woken by the decoder thread.
  FiredSound adopt(
      std::uint64_t serial, std::shared_ptr<AudioSource>* source, std::int64_t periodsUs);
  // User-interface thread: nobody will adopt the sound fired under that serial. Withdrawn if
  // the output has not started it; else it plays on, and the decoder lets it go once it ends
  // or leaves the output.
  void release(std::uint64_t serial);
  // Decoder thread: wakes the user-interface thread waiting in adopt().
  void relayStarts();

 private:
  Renderer& m_renderer;
  DecoderService& m_decoder;
  BlankPool& m_blanks;
  std::mutex m_mutex;
  std::condition_variable m_started;
};
