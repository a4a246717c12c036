#pragma once
// What the MIDI input asks, on the driver's own thread, when a note-on arrives: start the sound
// of the card that answers the note now, without waiting for the user-interface thread. The
// player answers it from a table of ready sounds; a note it cannot start there is left to the
// user-interface thread, which fires it the usual way.
#include <cstdint>

namespace midi {

class NoteTrigger {
 public:
  // Runs on the audio thread: no locks, no allocation.
  // A note-on of this channel (1 … 16) and note, with a velocity above 0, arrived `frame`
  // frames into the JACK cycle in progress (-1: from a driver without cycles, as soon as
  // possible). Returns the serial of the sound it started, or 0 when it started none.
  virtual std::uint64_t fireNote(int channel, int note, int frame) = 0;
  // User-interface thread: the event of the sound fireNote() started under that serial was
  // dropped unread (the input stopped or closed), so nobody will take the sound over.
  virtual void releaseFired(std::uint64_t serial) = 0;

 protected:
  ~NoteTrigger() = default;
};

} // namespace midi
