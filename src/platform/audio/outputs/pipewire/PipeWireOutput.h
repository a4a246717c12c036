#pragma once

#include "audio/outputs/AudioOutput.h"
#include "audio/outputs/AudioOutputOptions.h"
#include "audio/outputs/OutputFailure.h"

#include <atomic>
#include <mutex>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

// The output on PipeWire, written on libpipewire itself: one playback stream node named after
// the client ("Jinglerack"), float stereo at the graph's rate, asking for a small quantum
// (node.latency). The session manager links it to the default sink and moves it when the
// default changes. The stream runs on a loop thread of its own; the render step is its process
// callback. PipeWire going away (its core reports an error or hangs up) turns the output dead;
// the engine then opens a new one once PipeWire is back.
class PipeWireOutput final : public AudioOutput {
 public:
  explicit PipeWireOutput(const AudioOutputOptions& options);
  ~PipeWireOutput() override;
  PipeWireOutput(const PipeWireOutput&) = delete;
  PipeWireOutput& operator=(const PipeWireOutput&) = delete;

  bool start(AudioRenderer& renderer, QString* why) override;
  void stop() override;
  bool alive() const override;
  QString deathReason() const override;
  int sampleRate() const override { return m_sampleRate; }
  // The frames the graph asks per cycle (its quantum, at the graph's rate), once it asked; the
  // asked latency until then, which is counted at 48 kHz (node.latency): twice the frames at
  // 96 kHz.
  unsigned int periodFrames() const override {
    const unsigned int requested = m_periodFrames.load(std::memory_order_relaxed);
    if (requested) return requested;
    return m_sampleRate > 0 ? unsigned(qint64(m_options.periodFrames) * m_sampleRate / 48000)
                            : m_options.periodFrames;
  }
  QString name() const override { return QStringLiteral("PipeWire"); }

 private:
  struct Listeners;
  static void process(void* self);
  int connectStream();
  bool retryRefusal(const char* error);

  AudioOutputOptions m_options;
  pw_thread_loop* m_loop = nullptr;
  pw_context* m_context = nullptr;
  pw_core* m_core = nullptr;
  pw_stream* m_stream = nullptr;
  Listeners* m_listeners = nullptr;
  AudioRenderer* m_renderer = nullptr;
  int m_sampleRate = 0;
  std::atomic<unsigned int> m_periodFrames { 0 }; // written by the process callback
  OutputFailure m_failure;
};
