#pragma once
// Which card, if any, a mouse action, a function key or a received MIDI message fires, and
// the MIDI activity indicator and status line. Playing and stopping are handed in, so the
// rules are the same whatever plays the sound.
#include "base/Indicator.h"
#include "midi/MidiInput.h"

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

  // Card wall
  void lstCardsCardClick(cardwall::Card* Card);
  void lstCardsCardDblClick(cardwall::Card* Card);
  void lstCardsCardItemRightClick(int CardIndex, int ItemIndex);
  // Key: a Qt::Key code. A press repeated by the keyboard while the key is held fires and
  // stops nothing: a held key fires its card once.
  void lstCardsKeyDown(int Key, Qt::KeyboardModifiers Shift, bool AutoRepeat = false);
  int Card_FindByShortcut(int Key, Qt::KeyboardModifiers Shift) const;
  // Whether a card's shortcut text answers the key (Key: Qt::Key_F1 … Qt::Key_F12).
  static bool ShortcutAnswers(const QString& shortcut, int Key, Qt::KeyboardModifiers Shift);
  // The first card of the wall that a note-on of this channel (1 … 16) and note fires, or -1.
  int Card_FindByMidiNote(int channel, int note) const;

  // MIDI
  void MidiInMidiInput(TMidiInput& Sender);
  void MidiIn_ProcessEvent(const TMyMidiEvent& Event);
  void MidiIn_PlayMatchingCard(const TMyMidiEvent& Event);
  void MidiIn_ShowEvent(const TMyMidiEvent& Event);
  void TimerMidiInTimer();

  // The status line's text for one message: "Réception note MIDI [90-3C-100]".
  static QString MidiEventText(const TMyMidiEvent& Event);

 private:
  void playCard(const cardwall::Card& card);

  CardSet& m_cards;
  PlayFunction m_play;
  StopFunction m_stop;
  Indicator& m_shMidiInNote;
  Indicator& m_lblMidiInNote;
  std::function<bool()> m_appClosing;
};
