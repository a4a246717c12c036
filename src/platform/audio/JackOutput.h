#pragma once

#include "AudioOutput.h"
#include "AudioOutputOptions.h"

#include <atomic>
#include <jack/jack.h>

// The output on a JACK server, written on libjack itself: one client, two audio ports
// ("outport 0" and "outport 1") and one process callback that renders straight into them.
// The client is the program's one JACK client on purpose: a MIDI input port can join the
// audio ports on it, read at the top of the same process callback, so that a note-on starts
// its sound within the cycle that received it.
// A server that goes away is noticed through jack_on_info_shutdown: the output turns dead and
// the engine opens a new one once the server is back.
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
  unsigned int periodFrames() const override { return m_periodFrames.load(); }
  QString name() const override { return QStringLiteral("JACK"); }

  // The name the server gave the client (the asked one unless it was taken).
  QString clientName() const;

 private:
  static int process(jack_nframes_t frames, void* self);
  static int bufferSizeChanged(jack_nframes_t frames, void* self);
  static void serverShutdown(jack_status_t code, const char* reason, void* self);
  bool registerPorts(QString* why);
  void connectToPlayback();
  void closeClient();

  AudioOutputOptions m_options;
  jack_client_t* m_client = nullptr;
  jack_port_t* m_ports[2] = { nullptr, nullptr };
  std::atomic<AudioRenderer*> m_renderer { nullptr };
  int m_sampleRate = 0;
  std::atomic<unsigned int> m_periodFrames { 0 };
  std::atomic<bool> m_serverGone { false };
  // Written by the shutdown callback (not a real-time thread), read after m_serverGone.
  char m_shutdownReason[160] = {};
  // Interleaved frames the renderer writes before they are split to the two ports.
  static constexpr unsigned int kChunkFrames = 512;
  float m_interleaved[kChunkFrames * 2] = {};
};
