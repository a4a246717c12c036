#pragma once

#include "audio/outputs/AudioOutput.h"
#include "audio/outputs/AudioOutputOptions.h"

#include <atomic>
#include <jack/types.h>
#include <memory>

namespace jack {
class JackClient;
}

// The output on a JACK server, written on libjack itself: two audio ports, "out_1" and "out_2",
// on the program's one JACK client, which it shares with the MIDI input. The render step is the
// client's audio stage, run after the MIDI input's in every cycle, so that a note-on can start
// its sound within the cycle that received it.
// A server that goes away turns the client, and so the output, dead; the engine then opens a
// new output once the server is back, and it joins the client the MIDI input may have opened.
class JackOutput final : public AudioOutput {
 public:
  explicit JackOutput(const AudioOutputOptions& options);
  ~JackOutput() override;
  JackOutput(const JackOutput&) = delete;
  JackOutput& operator=(const JackOutput&) = delete;

  bool start(AudioRenderer& renderer, QString* why) override;
  void stop() override;
  bool alive() const override;
  QString deathReason() const override;
  int sampleRate() const override { return m_sampleRate; }
  unsigned int periodFrames() const override;
  QString name() const override { return QStringLiteral("JACK"); }

  // The name the server gave the client (the asked one unless another process holds it).
  QString clientName() const;

 private:
  static void render(jack_nframes_t frames, void* self);
  bool registerPorts(QString* why);
  void leaveSilence();
  void releaseClient();

  AudioOutputOptions m_options;
  std::shared_ptr<jack::JackClient> m_client;
  jack_port_t* m_ports[2] = { nullptr, nullptr };
  std::atomic<AudioRenderer*> m_renderer { nullptr };
  int m_sampleRate = 0;
  std::atomic<unsigned int> m_silentCycles { 0 };
  // Interleaved frames the renderer writes before they are split to the two ports. As many as
  // JACK's largest period, so that a period is rendered in one call: a note's frame counts
  // from the start of that call.
  static constexpr unsigned int kChunkFrames = 8192;
  float m_interleaved[kChunkFrames * 2] = {};
};
