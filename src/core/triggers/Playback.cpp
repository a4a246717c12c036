#include "Playback.h"

#include "audio/player/MediaPlayer.h"
#include "base/uRes.h"

#include <QFileInfo>
#include <cstdio>
#include <exception>

namespace {

constexpr int kTimerPlayerIntervalMs = 100;

} // namespace

Playback::Playback(TMediaPlayer& MediaPlayer1, QObject* parent)
    : QObject(parent), MediaPlayer1(MediaPlayer1), m_displayText(uRes::kPlayerPosInitial) {
  TimerPlayer.setInterval(kTimerPlayerIntervalMs);
  connect(&TimerPlayer, &QTimer::timeout, this, &Playback::TimerPlayerTimer);
  connect(&MediaPlayer1, &TMediaPlayer::OnNotify, this, &Playback::MediaPlayer1Notify);
  connect(&MediaPlayer1, &TMediaPlayer::outputChanged, this, &Playback::MediaPlayer1OutputChanged);
  connect(&MediaPlayer1, &TMediaPlayer::playWithdrawn, this, &Playback::MediaPlayer1PlayWithdrawn);
  MediaPlayer1OutputChanged();
}

void Playback::MediaPlayer1OutputChanged() {
  if (MediaPlayer1.hasOutput()) {
    OutputState.setColor(QColor());
    OutputState.setHint(QString());
    return;
  }
  OutputState.setColor(indicatorcolors::kRed);
  OutputState.setHint(uRes::kNoAudioOutput.arg(MediaPlayer1.outputProblem()));
  // Nothing can play any more: the countdown of a lost play must not freeze on screen.
  if (TimerPlayer.isActive()) enterStoppedState();
}

void Playback::MediaPlayer1PlayWithdrawn(const QString& FileName) {
  std::fprintf(stderr, "%s\n",
      uRes::kPlayWithdrawnLog.arg(FileName, MediaPlayer1.outputName()).toLocal8Bit().constData());
  std::fflush(stderr);
  enterStoppedState();
  emit statusTextChanged(uRes::kPlayWithdrawnStatus.arg(QFileInfo(FileName).fileName()));
}

void Playback::SetPlayerTimeFormat() {
  MediaPlayer1.setTimeFormat(TMediaPlayer::tfMilliseconds);
}

void Playback::setHasCurrentCard(std::function<bool()> hasCurrentCard) {
  m_hasCurrentCard = std::move(hasCurrentCard);
}

void Playback::Player_Play(const QString& FileName) {
  // A card without a file, or whose file is gone, leaves the sound in progress alone.
  if (!QFileInfo(FileName).isFile()) return;
  if (OnFiring) OnFiring(FileName);
  if (OnCutting) OnCutting();
  try {
    MediaPlayer1.Close();
    MediaPlayer1.setWait(true);
    MediaPlayer1.setFileName(FileName);
    try {
      MediaPlayer1.Open();
    } catch (const std::exception&) {
      // The sound in progress is already cut and nothing plays: show it as stopped rather than
      // leave a countdown running with no file behind it.
      enterStoppedState();
      return;
    }
    MediaPlayer1.Play();
    TimerPlayer.start();
    emit commandStateChanged(false, true);
  } catch (const std::exception&) {
    // A card that does not play stays silent during a show; there is nobody to read a message.
  }
}

void Playback::Player_Fired(const QString& FileName, std::uint64_t firedSound) {
  // The note cut the sound in progress on its arrival; the player still holds that sound.
  if (OnCutting) OnCutting();
  switch (MediaPlayer1.AdoptFired(firedSound)) {
  case FiredSound::Adopted:
    if (OnFiring) OnFiring(FileName);
    TimerPlayer.start();
    emit commandStateChanged(false, true);
    return;
  case FiredSound::Superseded:
    return; // a later play or stop took its place, and showed itself
  case FiredSound::NotStarted:
    Player_Play(FileName);
    return;
  }
}

void Playback::Player_Stop() {
  if (OnStopping) OnStopping();
  try {
    MediaPlayer1.Stop(); // throws when nothing is open: then nothing changes
    MediaPlayer1.Close();
    TimerPlayer.stop();
    Player_ShowPos(0);
    emit commandStateChanged(true, false);
  } catch (const std::exception&) {
    // Stopping with nothing open is a normal key press, not an error.
  }
}

void Playback::enterStoppedState() {
  TimerPlayer.stop();
  Player_ShowPos(0);
  emit commandStateChanged(!m_hasCurrentCard || m_hasCurrentCard(), false);
}

void Playback::Player_ShowPos(int Position) {
  if (Position == 0) {
    setDisplayText(uRes::kPlayerPosIdle);
    return;
  }
  try {
    // The player is read anew: the argument only tells the idle case apart.
    const qint32 length = qint32(MediaPlayer1.Length());
    const qint32 position = qint32(MediaPlayer1.Position());
    const qint32 remaining = qint32(quint32(length) - quint32(position));
    // A position past the length (a header that promised less than the file holds) shows
    // zero rather than a nonsense time.
    setDisplayText(QStringLiteral("-") + MsToTimeText(qMax<qint64>(remaining, 0)));
  } catch (const std::exception&) {
    // No file open: keep what the display shows.
  }
}

QString Playback::MsToTimeText(qint64 t) {
  const qint64 mmm = t % 1000;
  t /= 1000;
  const qint64 ss = t % 60;
  t /= 60;
  const qint64 mm = t % 60;
  const qint64 h = t / 60;
  return QStringLiteral("%1:%2:%3.%4")
      .arg(h)
      .arg(mm, 2, 10, QLatin1Char('0'))
      .arg(ss, 2, 10, QLatin1Char('0'))
      .arg(mmm, 3, 10, QLatin1Char('0'));
}

void Playback::ActCardPlayExecute(
    const QString& audioFileOfCurrentCardOrEmpty, bool hasCurrentCard) {
  if (hasCurrentCard) Player_Play(audioFileOfCurrentCardOrEmpty);
}

void Playback::ActCardStopExecute() {
  Player_Stop();
}

void Playback::TimerPlayerTimer() {
  try {
    Player_ShowPos(int(MediaPlayer1.Position()));
  } catch (const std::exception&) {
    // A tick with no file open has nothing to show.
  }
}

void Playback::MediaPlayer1Notify() {
  Player_ShowPos(0);
}

void Playback::setDisplayText(const QString& text) {
  if (text == m_displayText) return;
  m_displayText = text;
  emit displayTextChanged(text);
}
