// The French note names and the details text shown beside the editor's note field.
#include "editor/MidiNoteNames.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// One row per note: its number, the expected name, and the expected details text.
struct NoteCase {
  int note;
  const char* name;
  const char* details;
};

// A name is its pitch class plus its octave; for example, 60 gives 60 % 12 = 0, which is Do, and
// 60 / 12 − 1 = 4, so the name is Do4. The hex part uses at least two upper-case digits.
const NoteCase kCases[] = {
  { 0, "Do-1", "0(dec) / 00(hex) / Do-1" },
  { 1, "Do#-1", "1(dec) / 01(hex) / Do#-1" },
  { 10, "La#-1", "10(dec) / 0A(hex) / La#-1" },
  { 11, "Si-1", "11(dec) / 0B(hex) / Si-1" },
  { 12, "Do0", "12(dec) / 0C(hex) / Do0" },
  { 60, "Do4", "60(dec) / 3C(hex) / Do4" },
  { 63, "Ré#4", "63(dec) / 3F(hex) / Ré#4" },
  { 69, "La4", "69(dec) / 45(hex) / La4" },
  { 120, "Do9", "120(dec) / 78(hex) / Do9" },
  { 127, "Sol9", "127(dec) / 7F(hex) / Sol9" },
  // Beyond the table: both numbers, no name.
  { 128, "", "128(dec) / 80(hex) / " },
  { 255, "", "255(dec) / FF(hex) / " },
  { 300, "", "300(dec) / 12C(hex) / " },
  { -1, "", "-1(dec) / -01(hex) / " },
};

} // namespace

TEST(MidiNoteNames, NamesAndDetailsOfTellingNotes) {
  for (const NoteCase& c : kCases) {
    EXPECT_EQ(MidiNoteName(c.note), QString::fromUtf8(c.name)) << "note " << c.note;
    EXPECT_EQ(MidiNoteDetails(c.note), QString::fromUtf8(c.details)) << "note " << c.note;
  }
}

// Every name is rebuilt from note % 12 and note / 12 − 1. For example, 63 gives Ré# and 5 − 1 = 4,
// so Ré#4, and notes 0 to 11 fall in octave −1.
TEST(MidiNoteNames, EveryOctaveSpellsTheSameTwelveNames) {
  const QStringList pitchClasses
      = { "Do", "Do#", "Ré", "Ré#", "Mi", "Fa", "Fa#", "Sol", "Sol#", "La", "La#", "Si" };
  for (int note = 0; note < kMidiNoteCount; ++note)
    EXPECT_EQ(MidiNoteName(note), pitchClasses[note % 12] + QString::number(note / 12 - 1))
        << "note " << note;
}
