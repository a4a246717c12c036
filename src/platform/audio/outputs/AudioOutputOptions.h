#pragma once

#include <QString>

// How the engine picks and opens its output. The program uses the defaults; tests and benchmarks
// force JACK, name the client and connect its ports themselves.
struct AudioOutputOptions {
  enum class Backend { Automatic, Jack, PipeWire, Pulse, Alsa, None };
  // Automatic: JACK when a server runs, else PipeWire, else PulseAudio, else ALSA.
  // None: no output at all (tools that only read files).
  Backend backend = Backend::Automatic;
  // The JACK client name (ports are "<name>:out_1" and "<name>:out_2"). The MIDI input joins the
  // client of the same name, so that the program is one client on the server.
  QString clientName = QStringLiteral("Jinglerack");
  // Connect to the system's playback ports when the stream starts (JACK).
  bool connectOutputs = true;
  // Frames per period asked of back ends that let us choose (JACK imposes the server's; PipeWire
  // takes it as the node's latency at 48 kHz, PulseAudio as half its target buffer length).
  unsigned int periodFrames = 256;
  // Files kept open with their first part decoded, ready for Open (0: open at fire time).
  int preparedFiles = 64;
  // The ALSA device the ALSA output opens ("default": the system's choice, "hw:1", …).
  QString alsaDevice = QStringLiteral("default");
};
