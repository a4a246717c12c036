#pragma once
// Which note-on a card's stored MIDI channel and note answer: the one rule that the dispatch of
// a received note, the table of notes fired on arrival and the pads of the MIDI output share.
//
// A card file may hold any integer as a channel or a note, and cards have always matched on the
// low byte of each: a stored channel of 257 answers channel 1, a note of 316 answers note 60. A
// low byte outside 1 … 16 (channel) or 0 … 127 (note) answers no note-on at all (channel 0 or
// 256, note 128 or -1).
namespace midi {

// Slots run from 0 to kNoteSlots - 1: (channel - 1) × 128 + note.
inline constexpr int kNoteSlots = 16 * 128;

// The slot of the note-on that this channel and note answer, or -1 for none. A received
// message's channel (1 … 16) and note (0 … 127) are their own answer.
constexpr int noteSlot(int channel, int note) {
  const int channelByte = channel & 0xFF;
  const int noteByte = note & 0xFF;
  if (channelByte < 1 || channelByte > 16 || noteByte > 127) return -1;
  return (channelByte - 1) * 128 + noteByte;
}

constexpr int slotChannel(int slot) {
  return slot / 128 + 1;
}
constexpr int slotNote(int slot) {
  return slot % 128;
}

} // namespace midi
