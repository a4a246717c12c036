#pragma once

#include "audio/outputs/AudioOutput.h"
#include "audio/outputs/AudioOutputOptions.h"
#include "audio/outputs/OutputFailure.h"

#include <atomic>
#include <mutex>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

// The output on a PulseAudio server (or PipeWire's pipewire-pulse), written on libpulse's
// asynchronous API: one playback stream of float stereo at the server's default rate, with a
// target length of about two periods and latency adjustment, so that a fire is heard within a
// few periods. The stream's write callback, on libpulse's main loop thread, is the render step.
// The context or the stream failing (the server went away) turns the output dead; the engine
// then opens a new one once the server is back.
class PulseOutput final : public AudioOutput {
 public:
  explicit PulseOutput(const AudioOutputOptions& options);
  ~PulseOutput() override;
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  bool start(AudioRenderer& renderer, QString* why) override;
  void stop() override;
  bool alive() const override;
  QString deathReason() const override;
  int sampleRate() const override { return m_sampleRate; }
  // The request size the server granted (the asked one until the stream is ready).
  unsigned int periodFrames() const override {
    const unsigned int granted = m_periodFrames.load(std::memory_order_relaxed);
    return granted ? granted : m_options.periodFrames;
  }
  QString name() const override { return QStringLiteral("PulseAudio"); }

 private:
  static void contextState(pa_context* context, void* self);
  static void streamState(pa_stream* stream, void* self);
  static void write(pa_stream* stream, size_t bytes, void* self);
  static void bufferAttrChanged(pa_stream* stream, void* self);
  void takePeriod();

  AudioOutputOptions m_options;
  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  pa_stream* m_stream = nullptr;
  AudioRenderer* m_renderer = nullptr;
  int m_sampleRate = 0;
  std::atomic<unsigned int> m_periodFrames { 0 };
  bool m_ready = false; // the stream reached its ready state once (loop locked)
  OutputFailure m_failure;
};
