#pragma once
// The cards' state on the controller's pads: for every card with a MIDI trigger that fires its
// channel and note (the first card of that channel and note, as the dispatch decides), a
// note-on with the velocity that the chosen table gives its state — ready, playing, or missing
// (its sound file is not found) — and a note-on of velocity 0 for a note no card shows any more.
// Only what changed is sent; the whole wall is sent again when the output connects (or
// reconnects) and when a card file is read. Nothing is sent without a connected output.
#include "midi/NoteSlot.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

class CardSet;
class TriggerDispatch;
namespace midi {
class MidiOutput;
}

struct FeedbackTable {
  QString name; // as the Options dialog lists it and the settings file keeps it
  std::uint8_t ready;
  std::uint8_t playing;
  std::uint8_t missing;
};

class MidiFeedback : public QObject {
  Q_OBJECT
 public:
  // The tables offered; the first, "Générique", is the default.
  static const std::vector<FeedbackTable>& tables();
  static QStringList tableNames();

  enum class CardState { Ready, Playing, Missing };

  // playingPosition: the 0-based position of the card that plays, or -1.
  MidiFeedback(midi::MidiOutput& output, CardSet& cards, const TriggerDispatch& dispatch,
      std::function<int()> playingPosition, QObject* parent = nullptr);

  // Chooses the table by name (an unknown name: the first) and shows every pad with it.
  void setTable(const QString& name);
  const FeedbackTable& table() const { return *m_table; }

  // Sends what changed since the last time.
  void update();
  // Sends every pad again, as if the controller showed nothing.
  void sendWall();

  quint64 messagesSent() const { return m_messagesSent; }

 private:
  // The velocity each channel and note should show: -1 for a note no card shows.
  std::array<int, midi::kNoteSlots> wanted() const;

  midi::MidiOutput& m_output;
  CardSet& m_cards;
  const TriggerDispatch& m_dispatch;
  std::function<int()> m_playingPosition;
  const FeedbackTable* m_table;
  std::array<int, midi::kNoteSlots> m_shown; // what the controller was last told; -1: nothing
  quint64 m_messagesSent = 0;
};
