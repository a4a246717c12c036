#pragma once
// What the MIDI benchmarks share: the program's show, started as the program starts it, with a
// JACK keyboard of the bench's own as its MIDI device and a capture client on its outputs; and
// one note measured from the moment it is sent to the first sample of its sound at the output.
#include "FireStats.h"
#include "JackCapture.h"
#include "JackMidiSender.h"
#include "show/Show.h"
#include "triggers/ComMidiInModule.h"

#include <QString>
#include <memory>
#include <random>
#include <string>

class MidiBenchRig {
 public:
  // `folder` holds the show's settings; `role` names the bench's JACK clients.
  MidiBenchRig(const QString& folder, const std::string& role);

  // Empty when the show plays on JACK and its MIDI port opened on the keyboard; else why not.
  const std::string& error() const { return m_error; }
  Show& show() { return *m_show; }
  JackCapture& capture() { return m_capture; }
  JackMidiSender& keys() { return m_keys; }
  int periodUs() const;

  // Two seconds of a constant level, stereo, at `rate`.
  static QString writeTone(const QString& path, int rate);
  // Serves events as the program's event loop would, for a while.
  static void pump(int ms);
  // Until the show's first note head is decoded (the show prepares it in the background).
  void waitForHead();

  // Until the output has been silent for a few cycles.
  void waitForSilence();
  // A random pause of up to two periods, so that notes fall anywhere in the cycle.
  void randomPause();
  // Sends a note-on (channel 1, note 60) and records in `stats` the milliseconds to the first
  // sample at the output (a failure after 3 s); then stops the play as the space bar does.
  void fireAndRecord(FireStats& stats);

 private:
  JackCapture m_capture;
  JackMidiSender m_keys;
  ComMidiInModule m_midi { TMidiInput::Backends::JackOnly };
  std::unique_ptr<Show> m_show;
  std::mt19937 m_random { 20240607 };
  std::string m_error;
};
