#pragma once
// Follows what the main output plays and hands the as-run log one line per sound: opened when
// a card's sound starts, completed when it ends by itself, is cut by the next card or stopped.
// User-interface thread only; nothing here touches the disk (the log writes on its own thread).
#include "journal/JournalLine.h"

#include <QElapsedTimer>
#include <QObject>
#include <optional>

class AsRunLog;
class TMediaPlayer;

class PlayRecorder : public QObject {
  Q_OBJECT
 public:
  PlayRecorder(TMediaPlayer& player, AsRunLog& log, QObject* parent = nullptr);
  // A sound still playing when the program closes is written as stopped.
  ~PlayRecorder() override;

  // A card's sound started: its position, name, files and origin are given; the time and the
  // gain are taken here.
  void started(JournalLine line);
  // The player is about to cut the sound in progress (a fire) or stop it: its line is complete.
  // A sound that had already run to its end is written as ended.
  void ending(PlayEnd reason);

 private:
  void playerNotified();
  double secondsPlayed() const;
  bool pendingHasRunOut() const;

  TMediaPlayer& m_player;
  AsRunLog& m_log;
  std::optional<JournalLine> m_pending;
  QElapsedTimer m_sinceStart; // when the player cannot tell the position any more
};
