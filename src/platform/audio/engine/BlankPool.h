#pragma once

#include "audio/engine/RenderCommand.h"
#include "realtime/SpscRing.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class AudioSource;
class DecoderService;

// Blank sources made ahead for the MIDI thread: a note takes one, arms it with its head and
// hands it to the renderer without allocating. The decoder thread moves the armed ones to the
// open sources, so that their files are decoded behind their heads, and makes new ones.
class BlankPool {
 public:
  explicit BlankPool(DecoderService& decoder);
  // No render and no MIDI delivery runs any more.
  ~BlankPool();
  BlankPool(const BlankPool&) = delete;
  BlankPool& operator=(const BlankPool&) = delete;

  // Runs on the audio thread: no locks, no allocation.
  // A ready blank in its render command, or null when none is left.
  RenderCommand* take() {
    RenderCommand* command = nullptr;
    return m_spare.pop(command) ? command : nullptr;
  }
  // Decoder thread: armed blanks join the open sources, and new blanks replace them.
  void takeFiredBlanks();
  // User-interface thread: the sound fired under that serial, made one of the open sources if
  // it was not yet; null when no blank of that serial was armed.
  std::shared_ptr<AudioSource> claim(std::uint64_t serial);

  // Blanks ready for the MIDI thread; more notes than this within a few milliseconds go the
  // user-interface thread's way.
  static constexpr int kSpareBlanks = 16;

 private:
  void refill();

  DecoderService& m_decoder;
  SpscRing<RenderCommand*> m_spare { 64 }; // decoder thread → MIDI thread
  // The blanks handed out and not yet seen armed.
  std::mutex m_mutex;
  std::vector<std::shared_ptr<AudioSource>> m_blanks;
};
