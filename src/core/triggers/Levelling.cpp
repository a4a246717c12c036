#include "triggers/Levelling.h"

#include "audio/AudioLog.h"
#include "audio/engine/AudioEngine.h"
#include "base/uRes.h"

#include <QDir>
#include <QMetaObject>
#include <QProcessEnvironment>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

QString Levelling::defaultCacheFile() {
  // An XDG variable that is not an absolute path is to be ignored.
  QString base = qEnvironmentVariable("XDG_CACHE_HOME");
  if (!QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.cache");
  return base + QStringLiteral("/jinglerack/loudness.tsv");
}

QString Levelling::figureText(const LoudnessFigure& figure) {
  if (!figure.hasLoudness()) return uRes::kLoudnessSilent;
  return uRes::kLoudnessFigure.arg(
      uRes::loudnessNumber(figure.integrated), uRes::loudnessNumber(figure.truePeak));
}

Levelling::Levelling(AudioEngine& engine, const QString& cacheFile, QObject* parent)
    : QObject(parent), m_engine(engine), m_service(std::make_unique<LoudnessService>(cacheFile)) {
  m_service->setMeasuredHandler([this](const QString& fileName) { measuredOnThread(fileName); });
  m_engine.setGainCutHandler([this](const QString& fileName, float gainSet, float gainNow) {
    gainCutOnThread(fileName, gainSet, gainNow);
  });
}

Levelling::~Levelling() {
  // Neither the engine's decoder thread nor the measuring thread reports after this object.
  m_engine.setGainCutHandler(nullptr);
  m_service.reset();
}

// Decoder thread (or the caller of the engine's service()).
void Levelling::gainCutOnThread(const QString& fileName, float gainSet, float gainNow) {
  std::fprintf(stderr, "%s\n",
      uRes::kLoudnessGainCut
          .arg(fileName, uRes::loudnessNumber(20.0 * std::log10(gainSet), true),
              uRes::loudnessNumber(20.0 * std::log10(gainNow), true))
          .toLocal8Bit()
          .constData());
  std::fflush(stderr);
  m_service->measureAgain(fileName);
  // Its figure forgotten, the file plays at unity from its next fire until it is measured.
  QMetaObject::invokeMethod(
      this, [this] { applyGains(); }, Qt::QueuedConnection);
}

// Measuring thread.
void Levelling::measuredOnThread(const QString& fileName) {
  QMetaObject::invokeMethod(
      this,
      [this, fileName] {
        emit measured(fileName);
        if (!m_target || m_applyQueued) return;
        // A show opening measures many files in a row: their gains go to the engine together.
        m_applyQueued = true;
        QTimer::singleShot(0, this, [this] {
          m_applyQueued = false;
          applyGains();
        });
      },
      Qt::QueuedConnection);
}

void Levelling::setTarget(std::optional<int> lufs) {
  if (lufs == m_target) return;
  m_target = lufs;
  if (m_target) m_service->measure(m_files);
  applyGains();
}

void Levelling::setShowFiles(const QStringList& fileNames) {
  m_files = fileNames;
  m_files.removeAll(QString());
  m_files.removeDuplicates();
  if (!m_target) return;
  m_service->measure(m_files);
  applyGains();
}

std::optional<LoudnessFigure> Levelling::figureOf(const QString& fileName) const {
  return m_service->find(fileName);
}

void Levelling::requestFigure(const QString& fileName) {
  m_service->measure({ fileName });
}

QString Levelling::describe(const QString& fileName) const {
  if (const auto figure = m_service->find(fileName)) return figureText(*figure);
  return m_service->undecodable(fileName) ? uRes::kLoudnessUndecodable : uRes::kLoudnessNotMeasured;
}

void Levelling::firing(const QString& fileName) {
  if (!m_target || m_service->find(fileName)) return;
  // Its gain was for the file it was measured from: this one (replaced since, maybe under the
  // same date) plays as it is until it is measured.
  if (m_applied.erase(fileName)) m_engine.setFileGains(m_applied);
  if (m_service->undecodable(fileName)) return; // it does not play either
  // Changed since the show opened, or not reached yet: measured now (once, however often fired).
  m_service->measure({ fileName });
  audiolog::line(uRes::kLogUnityGain.arg(fileName));
}

void Levelling::applyGains() {
  FileGains::Map gains;
  if (m_target) {
    for (const QString& fileName : std::as_const(m_files)) {
      const auto figure = m_service->find(fileName);
      if (!figure) continue;
      const float gain = loudness::levellingGain(*figure, *m_target);
      if (gain != 1.0f) gains[fileName] = gain;
    }
  }
  m_applied = gains;
  m_engine.setFileGains(std::move(gains));
}
