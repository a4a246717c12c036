#pragma once

#include "base/Indicator.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

class TMediaPlayer;

// Playing cards: one file at a time through the main window's media player, the countdown of
// the remaining time in the tool bar, and the enabling of "Jouer" and "Arrêter". Every firing
// path (click, function key, MIDI note, "Jouer") ends in Player_Play. No failure of playback is
// ever shown to the user: a file that does not play simply stays silent.
class Playback : public QObject {
  Q_OBJECT

 public:
  explicit Playback(TMediaPlayer& MediaPlayer1, QObject* parent = nullptr);

  // Start-up step: the player counts in milliseconds, set once before any file is open.
  void SetPlayerTimeFormat();

  void Player_Play(const QString& FileName);
  // A MIDI note's sound that started on the note's arrival (that serial): what Player_Play
  // shows, without opening and playing it again; played the usual way if it never started.
  void Player_Fired(const QString& FileName, std::uint64_t firedSound);
  void Player_Stop();
  void Player_ShowPos(int Position);
  static QString MsToTimeText(qint64 t);

  // "Jouer": plays the current card's audio file (item 3), whatever its triggers say.
  void ActCardPlayExecute(const QString& audioFileOfCurrentCardOrEmpty, bool hasCurrentCard);
  // "Arrêter".
  void ActCardStopExecute();
  void TimerPlayerTimer();
  void MediaPlayer1Notify();

  // What the tool bar's time display shows.
  QString displayText() const { return m_displayText; }

  // Tells whether a card is current; after a file fails to open, "Jouer" is enabled only then.
  // Without it, "Jouer" is enabled as after a stop.
  void setHasCurrentCard(std::function<bool()> hasCurrentCard);

  // Told of every file about to play, by whichever path (the loudness levelling's log).
  std::function<void(const QString& FileName)> OnFiring;
  // Told just before the sound in progress, if any, is cut by another or stopped (the as-run
  // log completes its line while the player can still tell how far it went).
  std::function<void()> OnCutting;
  std::function<void()> OnStopping;

  // Refreshes the display every 100 ms while a file is open.
  QTimer TimerPlayer;
  // The look of the time display beside its text: while there is no audio output, red with
  // the hint "Aucune sortie audio : <reason>"; otherwise no colour (the normal look) and no
  // hint.
  Indicator OutputState { QColor() };
  // The output was lost or came back: a play in progress is over (Stopped state).
  void MediaPlayer1OutputChanged();
  // The output took nothing of a play in time and the player withdrew it: the operator reads
  // it on the status line and the log, and the play is over (Stopped state).
  void MediaPlayer1PlayWithdrawn(const QString& FileName);

 signals:
  void displayTextChanged(const QString& text);
  // A text for the status line (a play the output did not take).
  void statusTextChanged(const QString& text);
  // "Jouer" and "Arrêter" are to be enabled or disabled as given.
  void commandStateChanged(bool playEnabled, bool stopEnabled);

 private:
  void setDisplayText(const QString& text);
  void enterStoppedState();

  TMediaPlayer& MediaPlayer1;
  std::function<bool()> m_hasCurrentCard;
  QString m_displayText;
};
