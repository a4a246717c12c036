#include "journal/PlayRecorder.h"

#include "audio/engine/AudioEngine.h"
#include "audio/player/MediaPlayer.h"
#include "journal/AsRunLog.h"

#include <exception>

PlayRecorder::PlayRecorder(TMediaPlayer& player, AsRunLog& log, QObject* parent)
    : QObject(parent), m_player(player), m_log(log) {
  connect(&m_player, &TMediaPlayer::OnNotify, this, &PlayRecorder::playerNotified);
}

PlayRecorder::~PlayRecorder() {
  ending(PlayEnd::Stopped);
}

void PlayRecorder::started(JournalLine line) {
  // A sound that went without the player's word (one a later note took over before this thread
  // saw it) was cut by this one.
  ending(PlayEnd::CutByNext);
  line.started = m_log.now();
  line.gain = m_player.engine().fileGain(line.resolvedFile);
  m_pending = std::move(line);
  m_sinceStart.start();
}

bool PlayRecorder::pendingHasRunOut() const {
  if (!m_player.isOpen() || m_player.FileName() != m_pending->resolvedFile) return true;
  try {
    return m_player.Position() >= m_player.Length();
  } catch (const std::exception&) {
    return true;
  }
}

double PlayRecorder::secondsPlayed() const {
  if (m_player.isOpen() && m_player.FileName() == m_pending->resolvedFile) {
    try {
      return double(m_player.Position()) / 1000.0;
    } catch (const std::exception&) {
      // Closed meanwhile: the time since the fire stands for it.
    }
  }
  return double(m_sinceStart.elapsed()) / 1000.0;
}

void PlayRecorder::ending(PlayEnd reason) {
  if (!m_pending) return;
  if (m_player.isOpen() && m_player.FileName() == m_pending->resolvedFile && pendingHasRunOut())
    reason = PlayEnd::Ended;
  m_pending->end = reason;
  m_pending->seconds = secondsPlayed();
  m_log.write(*m_pending);
  m_pending.reset();
}

// Every end of a play is reported here after the fact (queued): one that a cut or a stop
// already wrote finds the next sound playing, or nothing, and leaves it.
void PlayRecorder::playerNotified() {
  if (m_pending && pendingHasRunOut()) ending(PlayEnd::Ended);
}
