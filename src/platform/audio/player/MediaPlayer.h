#pragma once

#include "audio/engine/NoteTable.h"
#include "audio/outputs/AudioOutputOptions.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

class AudioEngine;
class AudioSource;

// The media player the program plays its cards through: at most one open file, played from
// its beginning on one output stream that stays open for the whole run. Every operation is
// called on the user-interface thread; failures are std::exceptions with a readable message.
class TMediaPlayer : public QObject {
  Q_OBJECT

 public:
  enum TMPTimeFormats { tfMilliseconds };

  explicit TMediaPlayer(QObject* parent = nullptr);
  explicit TMediaPlayer(const AudioOutputOptions& options, QObject* parent = nullptr);
  // A player on a given engine (a test's engine on a pulled output).
  explicit TMediaPlayer(std::unique_ptr<AudioEngine> engine, QObject* parent = nullptr);
  ~TMediaPlayer() override;

  // Stops the sound in progress and releases the file; nothing happens when no file is open.
  // The sound fades out within a few milliseconds, unless a file opened right after takes its
  // place: Open and Play then cut over to it in one step, with no silence between the two.
  void Close();

  bool Wait() const { return m_wait; }
  void setWait(bool wait) { m_wait = wait; }

  QString FileName() const { return m_fileName; }
  void setFileName(const QString& fileName) { m_fileName = fileName; }

  // Opens FileName and decodes its first part, so that Play is heard from the next period.
  // Throws when the file cannot be decoded or when there is no audio output.
  void Open();
  // Gets a file ready in the background (open, first part decoded) so that a later Open of it
  // costs neither disk access nor decoding. Call it when a card set loads or a card's file
  // changes; a bounded number of files is kept, the oldest dropped first.
  void Prepare(const QString& fileName);
  // Plays the open file from where it is (its beginning after Open). Throws with no open file.
  void Play();
  // Takes over the sound a MIDI note started by itself (AudioEngine::fireNote, that serial) as
  // if Open and Play had started it: the file in progress is closed and its play ends. Nothing
  // changes unless Adopted; on NotStarted the caller fires the card the usual way.
  FiredSound AdoptFired(std::uint64_t serial);
  // Halts playback and keeps the file open. Throws with no open file, after silencing the
  // output all the same (a sound the player does not know of stops too).
  void Stop();

  // In milliseconds. Both throw with no open file. After a play has run to its end, Position
  // stays at the end and equals Length.
  qint64 Length() const;
  qint64 Position() const;

  TMPTimeFormats TimeFormat() const { return m_timeFormat; }
  void setTimeFormat(TMPTimeFormats format) { m_timeFormat = format; }

  bool isOpen() const { return m_source != nullptr; }
  // The output, opened at construction when a device is there, and opened again in the
  // background when it goes away and comes back (outputChanged() tells).
  bool hasOutput() const;
  QString outputName() const;
  // Why there is no output, while there is none.
  QString outputProblem() const;
  int outputSampleRate() const;
  unsigned int outputPeriodFrames() const;

 signals:
  // Emitted on the user-interface thread each time a play ends: it ran to its end, it was
  // stopped, replaced by another file, or the file could not be read further.
  void OnNotify();
  // Emitted on the user-interface thread when the output was lost or came back. A file open
  // when the output goes is closed first (its play ends).
  void outputChanged();
  // Emitted on the user-interface thread when the output took nothing of a play within
  // AudioEngine::kTakeLimitMs (its server frozen, its stream not running): the play was
  // withdrawn, so that it is not heard seconds late, the file closed and the play ended
  // (OnNotify). `fileName` is the file that did not play.
  void playWithdrawn(const QString& fileName);

 public:
  AudioEngine& engine() { return *m_engine; }

 private:
  void bindEngine();
  void endPlay();
  void sourceEnded(std::uint64_t serial);
  void withdrawIfUntaken(std::uint64_t serial);
  void sendPendingSilence();
  void engineOutputChanged();

  std::unique_ptr<AudioEngine> m_engine;
  std::shared_ptr<AudioSource> m_source;
  QString m_fileName;
  bool m_wait = false;
  bool m_playing = false; // a play has started and its end has not been reported yet
  bool m_silencePending = false; // closed, and the output not told yet
  TMPTimeFormats m_timeFormat = tfMilliseconds;
};
