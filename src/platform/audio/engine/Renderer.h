#pragma once

#include "audio/engine/RenderCommand.h"
#include "audio/outputs/AudioOutput.h"
#include "realtime/SpscRing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class WakeSignal;

// The only code of the audio thread: it plays the current source, fades out the one it
// replaced, and starts what it is told to. The user-interface thread's play and stop reach it
// through one atomic command slot (only the latest counts); MIDI fires, from the MIDI thread,
// through a ring. Commands it is done with go back through another ring, to be freed by the
// decoder thread, which it wakes when a ring it plays runs low, a fire started or a sound ended.
class Renderer final : public AudioRenderer {
 public:
  explicit Renderer(WakeSignal& decoderWake);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // User-interface thread: from the next period on, `source` plays (from where it is), or
  // silence; the sound in progress fades out beside it. Returns the command's serial.
  std::uint64_t play(const std::shared_ptr<AudioSource>& source);
  // User-interface thread: when the render step has not taken the command of that serial yet,
  // and no later one was given, it is withdrawn and silence takes its place (the sound it
  // replaced was let go at the same time). False when it was taken or replaced already.
  bool withdrawUntaken(std::uint64_t serial);
  // The serial of the user-interface thread's latest command.
  std::uint64_t lastCommandSerial() const { return m_commandSerial; }

  // Runs on the audio thread: no locks, no allocation.
  // Room for one more MIDI fire this cycle.
  bool canFire() const { return m_fires.writeSpace() > 0; }
  // Runs on the audio thread: no locks, no allocation.
  // Starts `command` at its frame of the cycle being rendered (or of the next one).
  void fire(RenderCommand* command) { m_fires.push(command); }

  // Runs on the audio thread: no locks, no allocation.
  void render(float* out, unsigned int frames) override;

  // While no render runs (no output, or before a new one starts): what played and every fire
  // not started yet are dropped.
  void reset();
  // The output's rate, which sets the length of fades.
  void setSampleRate(int sampleRate);
  // Decoder thread: frees the commands the render step is done with, telling `retired` of each
  // sound that left the output with them.
  void freeRetired(
      const std::function<void(const std::shared_ptr<AudioSource>&)>& retired = nullptr);
  // Commands the render step could not hand back (the ring full) and left unfreed, with their
  // sources, since the start.
  std::uint64_t leakedCount() const { return m_leaked.load(std::memory_order_relaxed); }
  // Frames the outputs took from the render step since the start.
  std::uint64_t framesRendered() const { return m_framesRendered.load(std::memory_order_relaxed); }

 private:
  void renderSpan(float* out, unsigned int frames);
  void start(RenderCommand* command);
  void mixFadingSource(float* out, unsigned int frames);
  void retire(RenderCommand* command);

  WakeSignal& m_decoderWake;
  std::atomic<RenderCommand*> m_pending { nullptr };
  std::uint64_t m_commandSerial = 0; // user-interface thread
  // User-interface thread: the latest command given, only ever compared with m_pending (the
  // render step may have freed it). Only this thread puts a command there, so a match is it.
  RenderCommand* m_lastGiven = nullptr;
  // Owned by the render step while an output runs.
  std::uint64_t m_lastCommandStarted = 0;
  RenderCommand* m_current = nullptr;
  RenderCommand* m_fading = nullptr;
  unsigned int m_fadeDone = 0;
  std::atomic<unsigned int> m_fadeFrames { 144 };
  static constexpr unsigned int kFadeChunkFrames = 256;
  float m_fadeBuffer[kFadeChunkFrames * 2] = {};
  SpscRing<RenderCommand*> m_retired { 256 }; // render step → decoder thread
  std::atomic<std::uint64_t> m_leaked { 0 };
  std::atomic<std::uint64_t> m_framesRendered { 0 };
  SpscRing<RenderCommand*> m_fires { 64 }; // MIDI thread → render step
};
