#pragma once

#include "audio/outputs/AudioOutput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

// Stands between one output and the engine's renderer: the output renders through the gate, and
// only an open gate lets the render reach the engine. An output that is being started, or that
// was given up (a server that did not answer in time), may still call its renderer from a thread
// of the sound server's library at any time: behind a closed gate it renders silence and never
// touches the engine, which may be gone by then.
class RenderGate final : public AudioRenderer {
 public:
  explicit RenderGate(AudioRenderer& target) : m_target(target) { }

  // Runs on the audio thread: no locks, no allocation.
  void render(float* out, unsigned int frames) override {
    m_busy.store(true, std::memory_order_seq_cst);
    if (m_open.load(std::memory_order_seq_cst)) {
      m_target.render(out, frames);
      // The steady clock is read through the vDSO, without entering the kernel.
      if (std::any_of(out, out + 2 * std::size_t(frames), [](float s) { return s != 0.0f; }))
        m_lastSoundNs.store(nowNs(), std::memory_order_relaxed);
    } else {
      std::fill(out, out + 2 * std::size_t(frames), 0.0f);
    }
    m_busy.store(false, std::memory_order_release);
  }

  // True when nothing but silence went out for `span`: no sound is in progress, and the output
  // may be swapped for another without cutting one.
  bool quietFor(std::chrono::nanoseconds span) const {
    return nowNs() - m_lastSoundNs.load(std::memory_order_relaxed) >= span.count();
  }

  void open() { m_open.store(true, std::memory_order_seq_cst); }
  // Once this returns no render of the engine runs through the gate, nor will.
  void close() {
    m_open.store(false, std::memory_order_seq_cst);
    // A render raises m_busy before it looks at m_open: once the gate is shut here, a render
    // either finished with the engine or will not reach it.
    while (m_busy.load(std::memory_order_seq_cst))
      std::this_thread::yield();
  }

 private:
  static std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  AudioRenderer& m_target;
  std::atomic<std::int64_t> m_lastSoundNs { 0 };
  std::atomic<bool> m_open { false };
  std::atomic<bool> m_busy { false };
};
