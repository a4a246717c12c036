#pragma once

#include "AudioOutput.h"
#include "AudioOutputOptions.h"

#include <atomic>
#include <cstdint>
#include <memory>

class RtAudio;

// The output on PulseAudio (PipeWire included) or ALSA, through one RtAudio stream kept open
// for the whole run. The stream counts as dead when RtAudio reports a driver or system error,
// or when its callback has not run for two seconds (a server that vanished without a word).
class RtAudioOutput final : public AudioOutput {
 public:
  enum class Api { Pulse, Alsa };
  RtAudioOutput(Api api, const AudioOutputOptions& options);
  ~RtAudioOutput() override;
  RtAudioOutput(const RtAudioOutput&) = delete;
  RtAudioOutput& operator=(const RtAudioOutput&) = delete;

  bool start(AudioRenderer& renderer, QString* why) override;
  void stop() override;
  bool alive() const override;
  QString deathReason() const override;
  int sampleRate() const override { return m_sampleRate; }
  unsigned int periodFrames() const override { return m_periodFrames; }
  QString name() const override { return m_name; }

 private:
  static int callback(void* output, void* input, unsigned int frames, double streamTime,
      unsigned int status, void* self);

  Api m_api;
  AudioOutputOptions m_options;
  std::unique_ptr<RtAudio> m_rtAudio;
  AudioRenderer* m_renderer = nullptr;
  int m_sampleRate = 0;
  unsigned int m_periodFrames = 0;
  QString m_name;
  int m_errorsAtStart = 0;
  std::atomic<std::int64_t> m_lastCallbackMs { 0 };
};
