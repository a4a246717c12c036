#pragma once
// Which card, if any, a mouse action, a function key or a received MIDI message fires, and
// the MIDI activity indicator and status line. Playing and stopping are handed in, so the
// rules are the same whatever plays the sound.
#include "audio/engine/NoteTable.h"
#include "base/Indicator.h"
#include "journal/FireOrigin.h"
#include "midi/MidiInput.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class CardSet;
namespace cardwall {
class Card;
}

class TriggerDispatch : public QObject {
  Q_OBJECT
 public:
  using PlayFunction = std::function<void(const QString& sFileName)>;
  using StopFunction = std::function<void()>;
  // A note-on whose sound the MIDI input already started on arrival (its serial): shown as
  // fired, and fired by the handler only if that sound never started.
  using FiredFunction = std::function<void(const QString& sFileName, std::uint64_t firedSound)>;

  TriggerDispatch(CardSet& cards, PlayFunction Player_Play, StopFunction Player_Stop,
      Indicator& shMidiInNote, Indicator& lblMidiInNote, std::function<bool()> AppClosing,
      QObject* parent = nullptr);

  // The activity indicator's 700 ms: lime at a notification, green when it fires.
  QTimer TimerMidiIn;
  FiredFunction MidiIn_Fired;
  // Set by the card editor while its Edit dialog is open: each received message is offered
  // to its learn mode.
  std::function<void(const TMyMidiEvent& Event)> MidiIn_OfferToLearn;
  // Told of every card this dispatch plays, and how it was fired, after the play was asked for
  // (whether it started is the player's to say).
  std::function<void(const cardwall::Card& card, const FireOrigin& origin)> CardPlayed;

  // Card wall
  void lstCardsCardClick(cardwall::Card* Card);
  void lstCardsCardDblClick(cardwall::Card* Card);
  void lstCardsCardItemRightClick(int CardIndex, int ItemIndex);
  // Key: a Qt::Key code. A press repeated by the keyboard while the key is held fires and
  // stops nothing: a held key fires its card once. Time: the event's time stamp in
  // milliseconds (0: unknown).
  void lstCardsKeyDown(
      int Key, Qt::KeyboardModifiers Shift, bool AutoRepeat = false, quint64 Time = 0);
  // The wall saw the key go up, or lost the keyboard focus (every key then counts as up).
  void lstCardsKeyUp(int Key, bool AutoRepeat = false, quint64 Time = 0);
  void lstCardsKeysReleased();
  int Card_FindByShortcut(int Key, Qt::KeyboardModifiers Shift) const;
  // Whether a card's shortcut text answers the key (Key: Qt::Key_F1 … Qt::Key_F12).
  static bool ShortcutAnswers(const QString& shortcut, int Key, Qt::KeyboardModifiers Shift);
  // The first card of the wall that a note-on of this channel (1 … 16) and note fires, or -1;
  // a card's stored channel and note ask for the note-on they answer (see midi::noteSlot).
  int Card_FindByMidiNote(int channel, int note) const;
  // The same rule for every channel and note at once.
  NoteAnswers noteAnswers() const;

  // A remote fires the card at this position (0-based): it becomes the current card and plays
  // as a click plays a card set to fire on a click, whatever its own triggers say; the status
  // line shows the remote's name ("OSC", "Web") until the activity timer rests it.
  void Remote_FireCard(int position, FireOrigin origin = FireOrigin::of(FireOrigin::Kind::Osc));
  // The first card of the wall with this caption, or -1.
  int Card_FindByName(const QString& name) const;

  // MIDI
  void MidiInMidiInput(TMidiInput& Sender);
  void MidiIn_ProcessEvent(const TMyMidiEvent& Event);
  void MidiIn_PlayMatchingCard(const TMyMidiEvent& Event);
  void MidiIn_ShowEvent(const TMyMidiEvent& Event);
  // The status line says why no message is taken: the port hears the program's own output.
  void MidiIn_ShowLoopedBack();
  void TimerMidiInTimer();

  // The status line's text for one message: "Réception note MIDI [90-3C-100]".
  static QString MidiEventText(const TMyMidiEvent& Event);

 private:
  void playCard(const cardwall::Card& card, const FireOrigin& origin);
  bool isRepeat(int Key, bool AutoRepeat, quint64 Time);

  CardSet& m_cards;
  PlayFunction m_play;
  StopFunction m_stop;
  Indicator& m_shMidiInNote;
  Indicator& m_lblMidiInNote;
  std::function<bool()> m_appClosing;
  // Keys down on the wall: kHeld, or the time stamp of the release that a repeat's press may
  // follow at once.
  static constexpr quint64 kHeld = ~quint64(0);
  QHash<int, quint64> m_keys;
};
