#include "triggers/MidiFeedback.h"

#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "midi/MidiOutput.h"
#include "midi/NoteSlot.h"
#include "triggers/TriggerDispatch.h"

namespace {

// Velocities as the makers publish them:
// - Launchpad X, Mini MK3, Pro MK3 and MK2 (Novation's programmer's references): the velocity
//   of a note-on on channel 1 picks one of 128 palette colours; 21 green, 5 red, 9 orange.
// - Launchpad S and Mini MK1/MK2: the velocity is 16 × green + red (0 to 3 each) + 12 for a
//   plain light; 60 green, 15 red, 63 amber.
// - APC mini (Akai's protocol sheet): 1 green, 3 red, 5 yellow; 0 off.
// - APC mini MK2 (Akai's protocol sheet): the 128-colour palette of the Launchpads, at the
//   brightness the channel gives (channel 7: full).
const std::vector<FeedbackTable> kTables = {
  { QStringLiteral("Générique"), 1, 127, 0 },
  { QStringLiteral("Launchpad X / Mini MK3 / Pro MK3 / MK2"), 21, 5, 9 },
  { QStringLiteral("Launchpad S / Mini MK1-MK2"), 60, 15, 63 },
  { QStringLiteral("APC mini"), 1, 3, 5 },
  { QStringLiteral("APC mini MK2"), 21, 5, 9 },
};

constexpr int kNone = -1;

} // namespace

const std::vector<FeedbackTable>& MidiFeedback::tables() {
  return kTables;
}

QStringList MidiFeedback::tableNames() {
  QStringList names;
  for (const FeedbackTable& table : kTables)
    names << table.name;
  return names;
}

MidiFeedback::MidiFeedback(midi::MidiOutput& output, CardSet& cards,
    const TriggerDispatch& dispatch, std::function<int()> playingPosition, QObject* parent)
    : QObject(parent), m_output(output), m_cards(cards), m_dispatch(dispatch),
      m_playingPosition(std::move(playingPosition)), m_table(&kTables.front()) {
  m_shown.fill(kNone);
  connect(&m_output, &midi::MidiOutput::connectionChanged, this, [this](bool connected) {
    if (connected) sendWall();
  });
}

void MidiFeedback::setTable(const QString& name) {
  m_table = &kTables.front();
  for (const FeedbackTable& table : kTables)
    if (table.name == name) m_table = &table;
  sendWall();
}

std::array<int, midi::kNoteSlots> MidiFeedback::wanted() const {
  std::array<int, midi::kNoteSlots> velocities;
  velocities.fill(kNone);
  const cardwall::CardWall& wall = m_cards.lstCards;
  const int playing = m_playingPosition ? m_playingPosition() : -1;
  const NoteAnswers answers = m_dispatch.noteAnswers();
  for (int position = 0; position < wall.count(); ++position) {
    const cardwall::Card& card = *wall.cardAt(position);
    if (!card.itemBool(ctiTrigEventMidiIn)) continue;
    const int slot
        = midi::noteSlot(card.itemInt(ctiTrigEventMidiChannel), card.itemInt(ctiTrigEventMidiNote));
    // Only the card that the note fires shows on its pad.
    if (slot < 0 || answers.cardFor(midi::slotChannel(slot), midi::slotNote(slot)) != position)
      continue;
    int velocity = m_table->ready;
    if (position == playing)
      velocity = m_table->playing;
    else if (m_cards.Card_SoundMissing(card))
      velocity = m_table->missing;
    velocities[std::size_t(slot)] = velocity;
  }
  return velocities;
}

void MidiFeedback::update() {
  const std::array<int, midi::kNoteSlots> now = wanted();
  // A note that starts its sound on arrival lights its pad from the MIDI thread, in the sound's
  // own cycle.
  std::array<std::uint8_t, midi::kNoteSlots> onArrival;
  for (std::size_t i = 0; i < now.size(); ++i)
    onArrival[i] = now[i] == kNone ? 0xFF : m_table->playing;
  m_output.setArrivalVelocities(onArrival);
  // A pad lit on arrival shows "playing" whatever this thread sent it last: a stop must turn
  // it back even when this thread never saw the card play.
  for (std::size_t i = 0; i < now.size(); ++i)
    if (m_output.takeLitOnArrival(int(i))) m_shown[i] = m_table->playing;
  if (!m_output.isConnected()) return;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] == m_shown[i]) continue;
    // A note no card shows any more goes dark; one never shown stays as it is.
    const int velocity = now[i] == kNone ? 0 : now[i];
    if (now[i] == kNone && m_shown[i] == kNone) continue;
    const int slot = int(i);
    if (!m_output.send(std::uint8_t(0x90 | (midi::slotChannel(slot) - 1)),
            std::uint8_t(midi::slotNote(slot)), std::uint8_t(velocity)))
      continue; // kept as it was: tried again at the next change
    ++m_messagesSent;
    m_shown[i] = now[i];
  }
}

void MidiFeedback::sendWall() {
  // Notes this run showed before go dark unless a card still shows them; the rest is sent whole.
  for (int& shown : m_shown)
    if (shown != kNone) shown = -2; // known to the controller, value unknown
  update();
  for (int& shown : m_shown)
    if (shown == -2) shown = kNone;
}
