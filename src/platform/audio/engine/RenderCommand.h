#pragma once

#include <cstdint>
#include <memory>

class AudioSource;

// One thing for the renderer to start: a source to play (or none: silence). Made off the audio
// thread, handed to it through a lock-free slot or ring, and handed back to be freed elsewhere.
struct RenderCommand {
  std::shared_ptr<AudioSource> source;
  std::uint64_t serial = 0; // the user-interface thread's commands, counted
  unsigned int frame = 0; // a MIDI fire: where in the cycle it starts
};
