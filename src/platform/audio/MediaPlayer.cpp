#include "MediaPlayer.h"

#include "AudioEngine.h"
#include "AudioSource.h"

#include <QMetaObject>
#include <QPointer>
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
  // Open the output now: it costs tens of milliseconds that a fire must not pay. Without a
  // device the player still exists and each Open tries again.
  m_engine->ensureOutput();
  m_engine->setEndHandler([this](AudioSource* source) {
    // Decoder thread: hand the end over to the user-interface thread. The lambda is dropped
    // with the player if it is destroyed before the event is handled.
    const std::uint64_t serial = source->serial;
    QMetaObject::invokeMethod(
        this, [this, serial] { sourceEnded(serial); }, Qt::QueuedConnection);
  });
}

TMediaPlayer::~TMediaPlayer() {
  // The engine (its stream and decoder thread) goes first, so no end report can arrive late.
  m_engine.reset();
}

bool TMediaPlayer::hasOutput() const {
  return m_engine->hasOutput();
}
QString TMediaPlayer::outputName() const {
  return m_engine->backendName();
}
int TMediaPlayer::outputSampleRate() const {
  return m_engine->sampleRate();
}
unsigned int TMediaPlayer::outputPeriodFrames() const {
  return m_engine->periodFrames();
}

void TMediaPlayer::Close() {
  if (!m_source) return;
  m_engine->silence();
  m_engine->release(m_source);
  m_source.reset();
  endPlay();
}

void TMediaPlayer::Open() {
  Close();
  m_source = m_engine->open(m_fileName);
}

void TMediaPlayer::Prepare(const QString& fileName) {
  m_engine->prepare(fileName);
}

void TMediaPlayer::Play() {
  if (!m_source) throw notOpen();
  m_engine->play(m_source);
  m_playing = true;
  // A file already played to its end has nothing left: that play ends at once.
  if (m_source->drained()) endPlay();
}

void TMediaPlayer::Stop() {
  if (!m_source) throw notOpen();
  m_engine->silence();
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
