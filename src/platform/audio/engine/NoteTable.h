#pragma once

#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct SoundHead;

// One card's answer to a MIDI note: its channel and note as the card stores them (matched by
// midi::noteSlot) and its sound file.
struct NoteSound {
  int channel = 0;
  int note = 0;
  QString fileName;
};

// What became of a sound a MIDI note started on the MIDI thread, once the user-interface thread
// comes to it.
enum class FiredSound {
  Adopted, // it plays, and the player holds it now
  Superseded, // a later play or stop of the player's took its place
  NotStarted, // the output never started it: the player fires the note itself
};

// Which card answers a MIDI note-on: for each channel (1 … 16) and note (0 … 127), the first
// card in wall order whose stored channel and note answer it (midi::noteSlot). The dispatch of a
// note, the table of the notes fired on arrival and the pads both ask this, so they never
// disagree.
class NoteAnswers {
 public:
  // `noteOf(i)` gives card i's stored channel and note, for i from 0 to count - 1.
  static NoteAnswers of(int count, const std::function<std::pair<int, int>(int)>& noteOf);
  // The card that answers, or -1.
  int cardFor(int channel, int note) const;

 private:
  std::array<int, 16 * 128> m_first;
};

// Which head each channel and note starts, read by the MIDI thread. Built whole on another
// thread and never changed after: a change of cards builds a new table.
class NoteTable {
 public:
  // The first sound of `sounds` for each channel and note wins, as the first card does; its
  // head is the one in `heads` at `outputRate`, or none (then the note is not fired here), and
  // it plays at its file's factor in `gains` (unity when not listed).
  static std::unique_ptr<NoteTable> build(const std::vector<NoteSound>& sounds,
      const std::map<QString, std::shared_ptr<const SoundHead>>& heads, int outputRate,
      const std::map<QString, float>& gains = {});

  // The sounds that can fire: those NoteAnswers gives, in the order given.
  static std::vector<NoteSound> firstSounds(const std::vector<NoteSound>& sounds);

  // Runs on the audio thread: no locks, no allocation.
  const SoundHead* at(int channel, int note) const {
    return m_heads[std::size_t((channel - 1) * 128 + note)].get();
  }
  const std::shared_ptr<const SoundHead>& shared(int channel, int note) const {
    return m_heads[std::size_t((channel - 1) * 128 + note)];
  }
  // Runs on the audio thread: no locks, no allocation.
  float gainAt(int channel, int note) const {
    return m_gains[std::size_t((channel - 1) * 128 + note)];
  }

 private:
  std::array<std::shared_ptr<const SoundHead>, 16 * 128> m_heads;
  std::array<float, 16 * 128> m_gains;
};
