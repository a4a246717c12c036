/*
 * Looks up a note number's name in the 128-entry table and builds the editor's details text from
 * the number in decimal, its hex form and that name.
 */
#include "editor/MidiNoteNames.h"

#include "base/uRes.h"

// Two lines per octave; octave numbers start at -1 so that note 60 is "Do4".
// clang-format off
constexpr std::array<const char16_t*, kMidiNoteCount> MidiNoteNames = {
    u"Do-1", u"Do#-1", u"Ré-1", u"Ré#-1", u"Mi-1", u"Fa-1",
    u"Fa#-1", u"Sol-1", u"Sol#-1", u"La-1", u"La#-1", u"Si-1",
    u"Do0", u"Do#0", u"Ré0", u"Ré#0", u"Mi0", u"Fa0",
    u"Fa#0", u"Sol0", u"Sol#0", u"La0", u"La#0", u"Si0",
    u"Do1", u"Do#1", u"Ré1", u"Ré#1", u"Mi1", u"Fa1",
    u"Fa#1", u"Sol1", u"Sol#1", u"La1", u"La#1", u"Si1",
    u"Do2", u"Do#2", u"Ré2", u"Ré#2", u"Mi2", u"Fa2",
    u"Fa#2", u"Sol2", u"Sol#2", u"La2", u"La#2", u"Si2",
    u"Do3", u"Do#3", u"Ré3", u"Ré#3", u"Mi3", u"Fa3",
    u"Fa#3", u"Sol3", u"Sol#3", u"La3", u"La#3", u"Si3",
    u"Do4", u"Do#4", u"Ré4", u"Ré#4", u"Mi4", u"Fa4",
    u"Fa#4", u"Sol4", u"Sol#4", u"La4", u"La#4", u"Si4",
    u"Do5", u"Do#5", u"Ré5", u"Ré#5", u"Mi5", u"Fa5",
    u"Fa#5", u"Sol5", u"Sol#5", u"La5", u"La#5", u"Si5",
    u"Do6", u"Do#6", u"Ré6", u"Ré#6", u"Mi6", u"Fa6",
    u"Fa#6", u"Sol6", u"Sol#6", u"La6", u"La#6", u"Si6",
    u"Do7", u"Do#7", u"Ré7", u"Ré#7", u"Mi7", u"Fa7",
    u"Fa#7", u"Sol7", u"Sol#7", u"La7", u"La#7", u"Si7",
    u"Do8", u"Do#8", u"Ré8", u"Ré#8", u"Mi8", u"Fa8",
    u"Fa#8", u"Sol8", u"Sol#8", u"La8", u"La#8", u"Si8",
    u"Do9", u"Do#9", u"Ré9", u"Ré#9", u"Mi9", u"Fa9",
    u"Fa#9", u"Sol9",
};
// clang-format on

QString MidiNoteName(int iNote) {
  // Anything outside 0 … 127 would read past the table. The empty name this gives lets
  // MidiNoteDetails still show both numbers.
  if (iNote < 0 || iNote >= kMidiNoteCount) return {};
  return QString::fromUtf16(MidiNoteNames[static_cast<std::size_t>(iNote)]);
}

QString MidiNoteDetails(int iNote) {
  // The magnitude is taken in 64 bits so that negating the most negative int cannot overflow. The
  // sign goes back in front of the padded hex: -5 gives "-05", 63 gives "3F", and 300 keeps all
  // three digits, "12C".
  const qint64 magnitude = iNote < 0 ? -static_cast<qint64>(iNote) : iNote;
  QString hex = QString::number(magnitude, 16).toUpper().rightJustified(2, QLatin1Char('0'));
  if (iNote < 0) hex.prepend(QLatin1Char('-'));
  // For 63 the three places take "63", "3F" and "Ré#4". Note 60 is "Do4", so 63 is three semitones
  // above it.
  return uRes::kMidiNoteDetailsFormat.arg(QString::number(iNote), hex, MidiNoteName(iNote));
}
