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
// asynchronous API: one playback stream of float stereo at the rate of the sink it plays to, with
// a target length of about two periods and latency adjustment, so that a fire is heard within a
// few periods. At the sink's own rate the server copies the frames as they are; at any other it
// would convert each of them, and a file at the sink's rate would be converted twice. A stream
// the server moves to a sink of another rate asks to be opened again (wantsReopen), at that
// sink's rate. The stream's write callback, on libpulse's main loop thread, is the render step.
// The context or the stream failing (the server went away) turns the output dead; the engine
// then opens a new one once the server is back.
class PulseOutput final : public AudioOutput {
 public:
  // `sinkName`: the sink to play to, when it is not the default one (empty: the default sink).
  explicit PulseOutput(const AudioOutputOptions& options, QString sinkName = {});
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
  bool wantsReopen() const override { return m_sinkRateDiffers.load(std::memory_order_acquire); }
  std::unique_ptr<AudioOutput> reopened() const override;

 private:
  static void contextState(pa_context* context, void* self);
  static void streamState(pa_stream* stream, void* self);
  static void write(pa_stream* stream, size_t bytes, void* self);
  static void bufferAttrChanged(pa_stream* stream, void* self);
  static void moved(pa_stream* stream, void* self);
  void takePeriod();
  void checkSinkRate();

  AudioOutputOptions m_options;
  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  pa_stream* m_stream = nullptr;
  AudioRenderer* m_renderer = nullptr;
  int m_sampleRate = 0;
  std::atomic<unsigned int> m_periodFrames { 0 };
  // The sink the stream plays to now, and whether it runs at another rate than the stream.
  mutable std::mutex m_sinkMutex;
  QString m_sinkName;
  std::atomic<bool> m_sinkRateDiffers { false };
  bool m_ready = false; // the stream reached its ready state once (loop locked)
  OutputFailure m_failure;
};
