/*
 * Decides which card answers each MIDI channel and note, and builds the table of heads and gains
 * that the audio thread fires from. NoteAnswers keeps the first card per slot, firstSounds filters
 * sounds through it, and build looks up each winner's head and gain.
 */
#include "audio/engine/NoteTable.h"

#include "audio/engine/SoundHead.h"
#include "midi/NoteSlot.h"

using midi::noteSlot;

NoteAnswers NoteAnswers::of(int count, const std::function<std::pair<int, int>(int)>& noteOf) {
  NoteAnswers answers;
  answers.m_first.fill(-1);
  for (int i = 0; i < count; ++i) {
    const auto [channel, note] = noteOf(i);
    // A negative slot means the card answers no note and is skipped. With cards 0 and 2 both on
    // channel 1, note 60, the slot keeps 0.
    const int slot = noteSlot(channel, note);
    // An earlier card keeps the note.
    if (slot >= 0 && answers.m_first[std::size_t(slot)] < 0) answers.m_first[std::size_t(slot)] = i;
  }
  return answers;
}

int NoteAnswers::cardFor(int channel, int note) const {
  const int slot = noteSlot(channel, note);
  return slot < 0 ? -1 : m_first[std::size_t(slot)];
}

std::vector<NoteSound> NoteTable::firstSounds(const std::vector<NoteSound>& sounds) {
  const NoteAnswers answers = NoteAnswers::of(int(sounds.size()), [&](int i) {
    return std::pair { sounds[std::size_t(i)].channel, sounds[std::size_t(i)].note };
  });
  std::vector<NoteSound> first;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    const NoteSound& sound = sounds[i];
    if (answers.cardFor(sound.channel, sound.note) == int(i)) first.push_back(sound);
  }
  return first;
}

std::unique_ptr<NoteTable> NoteTable::build(const std::vector<NoteSound>& sounds,
    const std::map<QString, std::shared_ptr<const SoundHead>>& heads, int outputRate,
    const std::map<QString, float>& gains) {
  auto table = std::make_unique<NoteTable>();
  table->m_gains.fill(1.0f);
  for (const NoteSound& sound : firstSounds(sounds)) {
    const auto found = heads.find(sound.fileName);
    // No head, a null head (the file did not decode) or a head at another rate leaves the slot
    // empty at unity gain, so that note is not fired there.
    if (found == heads.end() || !found->second || found->second->outputRate != outputRate) continue;
    const auto slot = std::size_t(noteSlot(sound.channel, sound.note));
    table->m_heads[slot] = found->second;
    if (const auto gain = gains.find(sound.fileName); gain != gains.end())
      table->m_gains[slot] = gain->second;
  }
  return table;
}
