#pragma once

#include "audio/outputs/AudioOutput.h"
#include "audio/outputs/AudioOutputOptions.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <thread>
#include <vector>

// The output straight on an ALSA device (libasound's snd_pcm), for machines that run no sound
// server. One thread of its own waits for room in the device's buffer and fills it a period at a
// time. A device that is unplugged, taken by another program or stops taking frames turns the
// output dead, like a server that goes away; the keeper then opens it again.
class AlsaOutput final : public AudioOutput {
 public:
  explicit AlsaOutput(const AudioOutputOptions& options);
  ~AlsaOutput() override;
  AlsaOutput(const AlsaOutput&) = delete;
  AlsaOutput& operator=(const AlsaOutput&) = delete;

  bool start(AudioRenderer& renderer, QString* why) override;
  void stop() override;
  bool alive() const override;
  QString deathReason() const override;
  int sampleRate() const override { return m_sampleRate; }
  unsigned int periodFrames() const override { return m_periodFrames; }
  QString name() const override { return m_name; }

 private:
  bool configure(QString* why);
  void run();
  bool writePeriod();
  void die(int error);

  AudioOutputOptions m_options;
  snd_pcm_t* m_pcm = nullptr;
  AudioRenderer* m_renderer = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_running { false };
  std::atomic<int> m_error { 0 }; // the libasound error that ended the stream, 0 while alive
  bool m_float = true; // the device takes float samples; otherwise 16-bit, converted here
  int m_sampleRate = 0;
  unsigned int m_periodFrames = 0;
  unsigned int m_bufferFrames = 0;
  QString m_name;
  std::vector<float> m_frames;
  std::vector<std::int16_t> m_shorts;
};
