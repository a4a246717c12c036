#pragma once
// A show as an operator prepares it: the program copied into a folder of its own (its settings
// file and its card file live beside it) with a few cards whose sounds are plain tones of
// different pitches, so that what comes out of the player tells which card fired.
#include <QString>
#include <QTemporaryDir>
#include <vector>

namespace e2e {

struct ToneCard {
  QString name;
  QString fileName; // in the show folder; ".mp3" is encoded with lame
  int frequencyHz;
  int sampleRate; // the player converts what is not the server's rate
  QString functionKey; // empty: no keyboard trigger
  bool click;
  bool doubleClick;
  int midiNote; // on channel 1
};

class ShowFolder {
 public:
  // Copies the program and writes the cards' sounds and the card file. Check error().
  ShowFolder(const QString& programPath, const std::vector<ToneCard>& cards);

  QString error() const { return m_error; }
  QString dir() const { return m_dir.path(); }
  QString program() const;
  QString cardFile() const;
  QString settingsFile() const;
  // Keeps the folder after the test, for looking at what went wrong.
  void keep() { m_dir.setAutoRemove(false); }

 private:
  bool makeTone(const ToneCard& card);
  bool writeCardFile(const std::vector<ToneCard>& cards);

  QTemporaryDir m_dir;
  QString m_error;
};

} // namespace e2e
