#pragma once
// French solfège names of the 128 MIDI note numbers ("Do-1" … "Sol9"; middle C, note 60, is
// "Do4"), and the details text the card editor shows beside its note field.
#include <QString>
#include <array>

inline constexpr int kMidiNoteCount = 128;

// Indexed by note number. Sharps only, written "#"; "Ré" keeps its accent in every octave.
extern const std::array<const char16_t*, kMidiNoteCount> MidiNoteNames;

// The table entry; empty for a number outside 0 … 127.
QString MidiNoteName(int iNote);

// "63(dec) / 3F(hex) / Ré#4". Outside 0 … 127 the two numbers are still given and the name
// is empty: a value typed beyond the field's range shows for a moment while it is typed.
QString MidiNoteDetails(int iNote);
