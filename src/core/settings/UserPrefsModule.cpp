/*
 * Reads and writes the settings file through ini::IniFile. A write probe sets UserPrefsWritable,
 * and every save is skipped until it succeeds. Loading reads each key with its default. Saving
 * flushes the file three times (AppLog, then the main settings, then Debug) so each group succeeds
 * or fails on its own, and only the middle group's failure is thrown. The web section is written
 * with the main group, or alone through saveWebSettings, and any file holding a key is made
 * owner-only.
 */
#include "settings/UserPrefsModule.h"

#include "audio/AudioLog.h"
#include "base/Failures.h"
#include "base/UserDialogs.h"
#include "base/uRes.h"
#include "ini/IniFile.h"
#include "settings/AudioBackendSetting.h"

#include <QFile>
#include <algorithm>

namespace {

// The "AppLog" keys in the order they are read and written, with their defaults.
struct AppLogKey {
  // A reference to a uRes string that outlives the table.
  const QString& key;
  // A pointer to a member, so one loop reads and writes every flag of AppLog.
  bool TAppLog::*field;
  bool defaultValue;
};

const AppLogKey kAppLogKeys[] = {
  { uRes::kKeyAskForSave, &TAppLog::AskForSave, false },
  { uRes::kKeyInsertDT, &TAppLog::InsertDT, true },
  { uRes::kKeyInsertComParams, &TAppLog::InsertComParams, true },
  { uRes::kKeyInsertTx, &TAppLog::InsertTx, true },
  { uRes::kKeyInsertRx, &TAppLog::InsertRx, true },
  { uRes::kKeyInsertParamVerify, &TAppLog::InsertParamVerify, false },
  { uRes::kKeyInsertExceptions, &TAppLog::InsertExceptions, true },
  { uRes::kKeyInsertComWarning, &TAppLog::InsertComWarning, true },
  { uRes::kKeyShowEventInMainStatusBar, &TAppLog::ShowEventInMainStatusBar, true },
  { uRes::kKeyAcceptCommand, &TAppLog::AcceptCommand, false },
};

// A file that holds the web remote's key is no one else's to read.
void restrictToOwner(const QString& fileName, const QString& key) {
  // Only a non-empty key restricts the file; without a key its permissions are left as they are.
  if (!key.isEmpty()) QFile::setPermissions(fileName, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

std::optional<int> ParseLoudnessTarget(const QString& text) {
  // For example, " -14 " gives -14, while "-20" or "loud" give none.
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok
      || std::find(std::begin(kLoudnessTargets), std::end(kLoudnessTargets), value)
          == std::end(kLoudnessTargets))
    return std::nullopt;
  return value;
}

bool UserPrefsModule::UserPrefs_TestWrite(const QString& FileName) {
  try {
    ini::IniFile ini(FileName);
    ini.WriteString(uRes::kSecTest, uRes::kKeyWriteTest, QStringLiteral("1"));
    // The file is flushed at once, so a read-only file or folder is detected here rather than at
    // close.
    ini.UpdateFile();
    UserPrefsWritable = true;
  } catch (const ini::WriteError&) {
    // A settings file that cannot be written only means the settings are not kept at close.
    UserPrefsWritable = false;
  }
  return UserPrefsWritable;
}

void UserPrefsModule::UserPrefs_LoadFromFile(const QString& FileName, TCards& Cards) {
  using namespace uRes;
  const ini::IniFile ini(FileName);
  for (const AppLogKey& k : kAppLogKeys)
    AppLog.*k.field = ini.ReadBool(kSecAppLog, k.key, k.defaultValue);
  Cards.LogoStretch = ini.ReadBool(kSecCards, kKeyLogoStretch, false);
  UserPrefs.ComMidiInDevName = ini.ReadString(kSecCom, kKeyComMidiInDevName, QString());
  // This is the same reader loadOutputSettings uses, so both paths apply the same defaults and the
  // same log line.
  readOutputSettings(ini);
  UserPrefs.SearchFolders = ini.ReadString(kSecPaths, kKeySearchFolders, QString());
  UserPrefs.LoudnessTarget
      = ParseLoudnessTarget(ini.ReadString(kSecPlayer, kKeyLoudnessTarget, QString()));
  UserPrefs.ComMidiOutDevName = ini.ReadString(kSecCom, kKeyComMidiOutDevName, QString());
  UserPrefs.MidiFeedback = ini.ReadString(kSecCom, kKeyMidiFeedback, QString());
  UserPrefs.OscPort = ini.ReadInteger(kSecOsc, kKeyOscPort, 0);
  UserPrefs.OscListen = ini.ReadString(kSecOsc, kKeyOscListen, QStringLiteral("127.0.0.1"));
  UserPrefs.JournalEnabled = ini.ReadBool(kSecJournal, kKeyEnabled, true);
  // Surrounding spaces typed by hand are dropped from the folder and the key.
  UserPrefs.JournalFolder = ini.ReadString(kSecJournal, kKeyJournalFolder, QString()).trimmed();
  UserPrefs.WebPort = ini.ReadInteger(kSecWeb, kKeyWebPort, 0);
  UserPrefs.WebListen = ini.ReadString(kSecWeb, kKeyWebListen, QStringLiteral("127.0.0.1"));
  UserPrefs.WebKey = ini.ReadString(kSecWeb, kKeyWebKey, QString()).trimmed();
  DebugPrefs.Enabled = ini.ReadBool(kSecDebug, kKeyEnabled, false);
  DebugPrefs.ShowExceptions = ini.ReadBool(kSecDebug, kKeyShowExceptions, false);
}

void UserPrefsModule::loadOutputSettings(const QString& FileName) {
  readOutputSettings(ini::IniFile(FileName));
}

void UserPrefsModule::readOutputSettings(const ini::IniFile& ini) {
  UserPrefs.JackConnectOutputs = ini.ReadBool(uRes::kSecJack, uRes::kKeyConnectOutputs, true);
  const QString backend = ini.ReadString(uRes::kSecAudio, uRes::kKeyBackend, QString());
  // normalized always sets known when it is given a pointer; the initial true is only a starting
  // value.
  bool known = true;
  UserPrefs.AudioBackend = audiobackend::normalized(backend, &known);
  // The log line shows the value as written, not the word it was replaced by.
  if (!known) audiolog::line(uRes::kLogUnknownBackend.arg(backend));
}

void UserPrefsModule::UserPrefs_SaveToFile(
    const QString& FileName, const TCards& Cards, UserDialogs& dialogs) {
  using namespace uRes;
  // Without a successful probe, nothing at all is written, and the window geometry has its own
  // save.
  if (!UserPrefsWritable) return;
  // One file, updated group by group: each group is written whole or not at all, and a group
  // that fails is reported by its own rule.
  ini::IniFile ini(FileName);

  for (const AppLogKey& k : kAppLogKeys)
    ini.WriteBool(kSecAppLog, k.key, AppLog.*k.field);
  try {
    // The first flush carries only the AppLog keys. Its failure is shown in debug mode and does
    // not stop the save.
    ini.UpdateFile();
  } catch (const ini::WriteError&) {
    if (DebugPrefs.Enabled) dialogs.showMessage(kErrSaveAppLog);
  }

  ini.WriteBool(kSecCards, kKeyLogoStretch, Cards.LogoStretch);
  ini.WriteString(kSecCom, kKeyComMidiInDevName, UserPrefs.ComMidiInDevName);
  // Keys of this program only: written once they hold a choice (or held one), so that a file
  // without them stays the file the Windows program writes.
  const auto writeOwn = [&](const QString& key, const QString& value) {
    if (!value.isEmpty() || !ini.ReadString(kSecCom, key, QString()).isEmpty())
      ini.WriteString(kSecCom, key, value);
  };
  writeOwn(kKeyComMidiOutDevName, UserPrefs.ComMidiOutDevName);
  writeOwn(kKeyMidiFeedback, UserPrefs.MidiFeedback);
  ini.WriteBool(kSecJack, kKeyConnectOutputs, UserPrefs.JackConnectOutputs);
  ini.WriteString(kSecAudio, kKeyBackend, UserPrefs.AudioBackend);
  // No target is written as an empty value, which ParseLoudnessTarget reads back as none.
  ini.WriteString(kSecPlayer, kKeyLoudnessTarget,
      UserPrefs.LoudnessTarget ? QString::number(*UserPrefs.LoudnessTarget) : QString());
  writeWebSettings(ini);
  try {
    ini.UpdateFile();
  } catch (const ini::WriteError& error) {
    // This rethrow ends the save, so the Debug group is not written after such a failure.
    throw CannotWrite(error, FileName);
  }
  // Applied after the flush, so the file already holds the key when its rights change.
  restrictToOwner(FileName, UserPrefs.WebKey);

  ini.WriteBool(kSecDebug, kKeyEnabled, DebugPrefs.Enabled);
  ini.WriteBool(kSecDebug, kKeyShowExceptions, DebugPrefs.ShowExceptions);
  try {
    ini.UpdateFile();
  } catch (const ini::WriteError&) {
    if (DebugPrefs.Enabled) dialogs.showMessage(kErrSaveDebug);
  }
}

// For example, port 0, an empty key and no Port in the file leave the section out; a Port already
// in the file keeps it written even when the remote is off.
void UserPrefsModule::writeWebSettings(ini::IniFile& ini) const {
  using namespace uRes;
  // Written once the remote was turned on (or the section exists): a file without it stays the
  // file the Windows program writes.
  if (UserPrefs.WebPort == 0 && UserPrefs.WebKey.isEmpty()
      && ini.ReadString(kSecWeb, kKeyWebPort, QString()).isEmpty())
    return;
  ini.WriteInteger(kSecWeb, kKeyWebPort, UserPrefs.WebPort);
  ini.WriteString(kSecWeb, kKeyWebListen, UserPrefs.WebListen);
  ini.WriteString(kSecWeb, kKeyWebKey, UserPrefs.WebKey);
}

void UserPrefsModule::saveWebSettings(const QString& FileName) {
  // Uses the same probe gate as the full save, and updates only the web keys in the file.
  if (!UserPrefsWritable) return;
  ini::IniFile ini(FileName);
  writeWebSettings(ini);
  try {
    ini.UpdateFile();
  } catch (const ini::WriteError& error) {
    throw CannotWrite(error, FileName);
  }
  restrictToOwner(FileName, UserPrefs.WebKey);
}
