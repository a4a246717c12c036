#pragma once
// What the pre-show check finds in a card file once the program's own loader has put it on a
// card wall: one line per card, and the problems an operator wants to know before doors open.
#include "cards/PathResolver.h"

#include <QString>
#include <vector>

class Show;
namespace ini {
class IniFile;
}

struct CheckedCard {
  int position = 0; // from 1, as in the file's section names
  QString name;
  QString summary; // the trigger summary shown on the card
  bool keyboard = false;
  QString key;
  bool midi = false;
  int channel = 0;
  int note = 0;
  QString audioFileName;
  QString logoFileName;
  // Where the program finds them on this machine, and how.
  cardpaths::ResolvedPath audio;
  cardpaths::ResolvedPath logo;
};

struct CheckProblem {
  int position = 0; // 0: the file as a whole
  QString name;
  QString kind; // stable identifier for --json: "audio-missing", "midi-taken", ...
  QString message;
};

struct CheckReport {
  std::vector<CheckedCard> cards;
  std::vector<CheckProblem> problems;
};

// Tells why an audio file that exists cannot be played; empty when it plays.
using AudioProbe = QString (*)(const QString& fileName);

// The show has loaded the file; which card fires for a key or a note is asked of its dispatch.
CheckReport CheckCards(Show& show, const ini::IniFile& file, AudioProbe audioProblem);
