/*
 * Builds a lookup of sound heads by MIDI channel 1 to 16 and note 0 to 127, where the first sound
 * listed for a pair wins and a head counts only if made for the current output rate.
 */
#include "NoteTable.h"

#include "SoundHead.h"

#include <bitset>

std::vector<NoteSound> NoteTable::firstSounds(const std::vector<NoteSound>& sounds) {
  std::vector<NoteSound> first;
  std::bitset<16 * 128> taken;
  for (const NoteSound& sound : sounds) {
    if (sound.channel < 1 || sound.channel > 16 || sound.note < 0 || sound.note > 127) continue;
    // Channel 2, note 60 gives slot 1*128+60 = 188; the 2048 slots cover every pair.
    const std::size_t slot = std::size_t((sound.channel - 1) * 128 + sound.note);
    if (taken[slot]) continue; // an earlier card answers this note
    taken[slot] = true;
    first.push_back(sound);
  }
  return first;
}

std::unique_ptr<NoteTable> NoteTable::build(const std::vector<NoteSound>& sounds,
    const std::map<QString, std::shared_ptr<const SoundHead>>& heads, int outputRate) {
  auto table = std::make_unique<NoteTable>();
  for (const NoteSound& sound : firstSounds(sounds)) {
    const auto found = heads.find(sound.fileName);
    if (found != heads.end() && found->second && found->second->outputRate == outputRate)
      table->m_heads[std::size_t((sound.channel - 1) * 128 + sound.note)] = found->second;
  }
  return table;
}
