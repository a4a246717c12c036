#pragma once

#include "audio/analysis/LoudnessService.h"
#include "audio/engine/FileGains.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class AudioEngine;

// Loudness levelling of the cards' sounds: with a target set, every file of the show is
// measured in the background, and the engine plays each one at the target (gain = target −
// measured, lowered so that the true peak stays at or below −1 dBTP). A file not measured yet,
// or that does not decode, plays at unity gain; the log says so when it is fired. With no
// target the engine is given no gain at all, and plays the files as they are.
//
// A figure that turns out not to be the file's (the engine had to cut a sound's gain so that
// it would not play above −1 dBFS) is said on stderr and measured again; the file plays at
// unity meanwhile.
class Levelling : public QObject {
  Q_OBJECT

 public:
  // The measures' cache: "$XDG_CACHE_HOME/jinglerack/loudness.tsv", by default under
  // "~/.cache".
  static QString defaultCacheFile();
  // How a figure is shown (the card editor, the check tool): "-18.3 LUFS, crête -2.1 dBTP".
  static QString figureText(const LoudnessFigure& figure);

  Levelling(AudioEngine& engine, const QString& cacheFile, QObject* parent = nullptr);
  ~Levelling() override;

  void setTarget(std::optional<int> lufs);
  std::optional<int> target() const { return m_target; }
  // The show's sound files (resolved): measured now while a target is set.
  void setShowFiles(const QStringList& fileNames);

  // The figure of a file measured before, whatever the target.
  std::optional<LoudnessFigure> figureOf(const QString& fileName) const;
  // The file's figure is wanted for display (the card editor): measured in the background
  // whether or not levelling is on; measured() tells when it is known.
  void requestFigure(const QString& fileName);
  // What the card editor shows of a file: its figure, "pas encore mesuré" or "non mesurable".
  QString describe(const QString& fileName) const;
  // A file of the show is being fired: one at unity for want of a figure is logged, and
  // measured (a file changed on disk since its measure is measured again).
  void firing(const QString& fileName);

  LoudnessService& service() { return *m_service; }

 signals:
  // A file's figure is known (or it turned out undecodable). User-interface thread.
  void measured(const QString& fileName);

 private:
  void applyGains();
  void measuredOnThread(const QString& fileName);
  void gainCutOnThread(const QString& fileName, float gainSet, float gainNow);

  AudioEngine& m_engine;
  std::unique_ptr<LoudnessService> m_service;
  std::optional<int> m_target;
  QStringList m_files;
  bool m_applyQueued = false;
  // The gains last given to the engine.
  FileGains::Map m_applied;
};
