#pragma once
// The program's own settings: the records held in memory and the settings file beside the
// executable that keeps them between runs (sections "AppLog", "Cards", "Com", "JACK", "Audio",
// "Debug",
// and "Test" for the write probe; the window geometry has its own section, see WindowGeometry).
#include "cards/TCard.h"
#include "settings/TAppLog.h"
#include "settings/TDebugPrefs.h"

#include <QString>
#include <optional>

class UserDialogs;
namespace ini {
class IniFile;
}

struct TUserPrefs {
  QString ComMidiInDevName; // product name of the chosen MIDI input device
  // "[Com] ComMidiOutDevName=": the MIDI output's destination (empty: none), and
  // "[Com] MidiFeedback=": the velocity table that shows the cards' state on it.
  QString ComMidiOutDevName;
  QString MidiFeedback;
  // The audio outputs connect to the system's playback ports on JACK (at start and whenever
  // the server comes back). Off for a user who routes the program's outputs by hand.
  bool JackConnectOutputs = true;
  // "[Audio] Backend=": the sound output to open, "auto" or a forced one (see
  // AudioBackendSetting.h). Edited in the file only.
  QString AudioBackend = QStringLiteral("auto");
  // "[Paths] SearchFolders=": where a show's files are looked for when they are not where the
  // card file says, folders separated by ";". Edited in the file only; never written back.
  QString SearchFolders;
  // "[Player] LoudnessTarget=": the loudness every card plays at, in LUFS (one of
  // kLoudnessTargets); empty, or anything else, for none: the files play as they are.
  std::optional<int> LoudnessTarget;
  // "[OSC] Port=" and "Listen=": the OSC control port (0: no OSC control) and the address it
  // listens on ("*": every interface). Edited in the file only; never written back.
  int OscPort = 0;
  QString OscListen = QStringLiteral("127.0.0.1");
  // "[Journal] Enabled=" and "Folder=": the as-run log, on unless 0, in its folder (empty:
  // AsRunLog::defaultFolder()). Edited in the file only; never written back.
  bool JournalEnabled = true;
  QString JournalFolder;
  // "[Web] Port=", "Listen=" and "Key=": the web remote (0: off), the address it listens on
  // ("*": every interface), and the key every client must give (made when the remote is first
  // turned on; one written by hand is used as it is). Edited in the Options dialog too.
  int WebPort = 0;
  QString WebListen = QStringLiteral("127.0.0.1");
  QString WebKey;
};

// The loudness targets offered, in LUFS.
inline constexpr int kLoudnessTargets[] = { -23, -18, -16, -14 };
// The target a setting's text gives: one of kLoudnessTargets, or none.
std::optional<int> ParseLoudnessTarget(const QString& text);

// Owns the settings of one run of the program. Before UserPrefs_LoadFromFile the records hold
// empty texts and false values, and JackConnectOutputs and AudioBackend their defaults.
class UserPrefsModule {
 public:
  TUserPrefs UserPrefs;
  TAppLog AppLog;
  TDebugPrefs DebugPrefs;
  bool UserPrefsWritable = false; // false until the write probe succeeds

  // Writes WriteTest=1 into section "Test" (creating the file when missing). True when the
  // file could be written; sets UserPrefsWritable. Never shows anything.
  bool UserPrefs_TestWrite(const QString& FileName);

  // Reads every setting with its default; a missing file gives all the defaults. Never fails.
  // The picture sizing option goes to Cards.LogoStretch.
  void UserPrefs_LoadFromFile(const QString& FileName, TCards& Cards);
  // Reads the "JACK" and "Audio" sections only: the player opens its output before the other
  // settings are read, and must know by then which output to open and whether to connect it.
  // Never fails; an unknown output name is told on stderr and read as "auto".
  void loadOutputSettings(const QString& FileName);

  // Writes the settings back when the probe succeeded, in three groups:
  // - "AppLog": a failure is shown only in debug mode ("[Error] UserPrefs.SaveToFile - AppLog
  //   options"), and the save goes on;
  // - "Cards"/"Com"/"JACK"/"Audio": a failure throws EJinglerack "Impossible d'écrire dans <path>"
  // and
  //   ends the save;
  // - "Debug": a failure is shown only in debug mode.
  void UserPrefs_SaveToFile(const QString& FileName, const TCards& Cards, UserDialogs& dialogs);
  // Writes the "Web" section alone (a key just made must not wait for the close). The file
  // holds a key from then on: it is made readable by its owner only. Throws EJinglerack as
  // UserPrefs_SaveToFile does.
  void saveWebSettings(const QString& FileName);

 private:
  void readOutputSettings(const ini::IniFile& ini);
  void writeWebSettings(ini::IniFile& ini) const;
};
