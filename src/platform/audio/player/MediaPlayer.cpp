#include "audio/player/MediaPlayer.h"

#include "audio/engine/AudioEngine.h"
#include "audio/sources/AudioSource.h"

#include <QMetaObject>
#include <QTimer>
#include <stdexcept>

namespace {

std::runtime_error notOpen() {
  return std::runtime_error("No audio file is open");
}

} // namespace

TMediaPlayer::TMediaPlayer(QObject* parent) : TMediaPlayer(AudioOutputOptions {}, parent) {
}

TMediaPlayer::TMediaPlayer(const AudioOutputOptions& options, QObject* parent)
    : QObject(parent), m_engine(std::make_unique<AudioEngine>(options)) {
  bindEngine();
}

TMediaPlayer::TMediaPlayer(std::unique_ptr<AudioEngine> engine, QObject* parent)
    : QObject(parent), m_engine(std::move(engine)) {
  bindEngine();
}

void TMediaPlayer::bindEngine() {
  // Both handlers run on engine threads: they hand over to the user-interface thread. The
  // queued calls are dropped with the player if it is destroyed before they are handled.
  m_engine->setEndHandler([this](AudioSource* source) {
    const std::uint64_t serial = source->serial;
    QMetaObject::invokeMethod(
        this, [this, serial] { sourceEnded(serial); }, Qt::QueuedConnection);
  });
  m_engine->setOutputHandler([this] {
    QMetaObject::invokeMethod(
        this, [this] { engineOutputChanged(); }, Qt::QueuedConnection);
  });
}

TMediaPlayer::~TMediaPlayer() {
  // The engine (its output and threads) goes first, so no report can arrive late. An engine
  // whose thread is stuck on a file that does not answer is left to the end of the process:
  // freeing it under that thread would be worse than the memory.
  if (m_engine->shutDown())
    m_engine.reset();
  else
    (void)m_engine.release();
}

bool TMediaPlayer::hasOutput() const {
  return m_engine->hasOutput();
}
QString TMediaPlayer::outputName() const {
  return m_engine->backendName();
}
QString TMediaPlayer::outputProblem() const {
  return m_engine->outputState().reason;
}
int TMediaPlayer::outputSampleRate() const {
  return m_engine->sampleRate();
}
unsigned int TMediaPlayer::outputPeriodFrames() const {
  return m_engine->periodFrames();
}

void TMediaPlayer::Close() {
  if (!m_source) return;
  m_engine->release(m_source);
  m_source.reset();
  // The output keeps the closed sound until the next command: a Play right after this replaces
  // it in the same period, and otherwise the silence goes out once the caller is done. A file
  // that is not playing (stopped, or at its end) has nothing to silence; a silence sent anyway
  // would cut a sound that a MIDI note starts meanwhile.
  if (m_playing) {
    m_silencePending = true;
    QMetaObject::invokeMethod(
        this, [this] { sendPendingSilence(); }, Qt::QueuedConnection);
  }
  endPlay();
}

void TMediaPlayer::sendPendingSilence() {
  if (!m_silencePending) return;
  m_silencePending = false;
  m_engine->silence();
}

void TMediaPlayer::Open() {
  Close();
  try {
    m_source = m_engine->open(m_fileName);
  } catch (...) {
    // Nothing takes the place of the closed sound: it stops now.
    sendPendingSilence();
    throw;
  }
}

void TMediaPlayer::Prepare(const QString& fileName) {
  m_engine->prepare(fileName);
}

FiredSound TMediaPlayer::AdoptFired(std::uint64_t serial) {
  std::shared_ptr<AudioSource> fired;
  const FiredSound result = m_engine->adoptFired(serial, &fired);
  if (result != FiredSound::Adopted) return result;
  if (m_source) m_engine->release(m_source);
  endPlay();
  m_silencePending = false;
  m_source = std::move(fired);
  m_fileName = m_source->fileName();
  m_playing = true;
  // A short sound may have played to its end already.
  if (m_source->drained()) endPlay();
  return result;
}

void TMediaPlayer::Play() {
  if (!m_source) throw notOpen();
  m_silencePending = false;
  const std::uint64_t serial = m_engine->play(m_source);
  m_playing = true;
  // A file already played to its end has nothing left: that play ends at once.
  if (m_source->drained()) endPlay();
  if (m_engine->withdrawsLatePlays())
    QTimer::singleShot(
        AudioEngine::kTakeLimitMs, this, [this, serial] { withdrawIfUntaken(serial); });
}

// A sound heard seconds after its cue is worse than none: the operator is told instead, and
// fires again.
void TMediaPlayer::withdrawIfUntaken(std::uint64_t serial) {
  if (!m_source || !m_engine->withdrawUntaken(serial)) return;
  const QString fileName = m_fileName;
  m_engine->release(m_source);
  m_source.reset();
  endPlay();
  emit playWithdrawn(fileName);
}

void TMediaPlayer::Stop() {
  // Silence whatever the player believes: a sound a MIDI note started that never reached this
  // thread is stopped too.
  m_silencePending = false;
  m_engine->silence();
  if (!m_source) throw notOpen();
  endPlay();
}

qint64 TMediaPlayer::Length() const {
  if (!m_source) throw notOpen();
  return m_source->lengthMs();
}

qint64 TMediaPlayer::Position() const {
  if (!m_source) throw notOpen();
  return m_source->positionMs();
}

void TMediaPlayer::endPlay() {
  if (!m_playing) return;
  m_playing = false;
  // Queued like the end of a play that runs out, so that every end reaches the program the
  // same way: after the operation that caused it has returned.
  QMetaObject::invokeMethod(
      this, [this] { emit OnNotify(); }, Qt::QueuedConnection);
}

void TMediaPlayer::sourceEnded(std::uint64_t serial) {
  // An end that concerns a file closed since then was reported when it was closed.
  if (!m_source || m_source->serial != serial) return;
  endPlay();
}

void TMediaPlayer::engineOutputChanged() {
  // A file opened on the lost output cannot play any more; one opened on a new output would
  // be at its rate, so the check is on the output being there at all.
  if (!m_engine->hasOutput()) Close();
  emit outputChanged();
}
