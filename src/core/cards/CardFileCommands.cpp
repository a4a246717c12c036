#include "cards/CardFileCommands.h"

#include "base/Failures.h"
#include "base/UserDialogs.h"
#include "base/uRes.h"
#include "cards/CardFile.h"
#include "cards/CardSet.h"
#include "system/RegularFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder a file dialog opens in for a file whose folder may have gone (a USB stick pulled):
// its own folder, else the nearest one above it that still exists, else fallback.
QString NearestExistingFolder(const QString& fileName, const QString& fallback) {
  QDir folder = QFileInfo(fileName).absoluteDir();
  for (;;) {
    if (folder.exists()) return folder.absolutePath() + QLatin1Char('/');
    if (!folder.cdUp()) return fallback;
  }
}

} // namespace

CardFileCommands::CardFileCommands(CardSet& set, UserDialogs& dialogs, QString AppDir)
    : m_set(set), m_dialogs(dialogs), m_appDir(std::move(AppDir)) {
}

QString CardFileCommands::ConfirmSaveMessage(const QString& fileName) {
  const QString name = fileName.isEmpty() ? QString() : QFileInfo(fileName).fileName();
  return uRes::kConfirmSaveLine1 + uRes::kConfirmSaveLine2.arg(name);
}

void CardFileCommands::Cards_ConfirmSave() {
  if (!m_set.Cards.Modified) return;
  switch (
      m_dialogs.confirmYesNoCancel(uRes::kConfirmTitle, ConfirmSaveMessage(m_set.Cards.FileName))) {
  case UserDialogs::Answer::Yes:
    // The user asked for the cards to be saved: going on without it (the Save As dialog
    // cancelled) would lose them.
    if (!ActCardsSaveExecute()) throw EAbort();
    return;
  case UserDialogs::Answer::No:
    return;
  case UserDialogs::Answer::Cancel:
    throw EAbort();
  }
}

void CardFileCommands::ActCardsLoadExecute() {
  Cards_ConfirmSave();
  const auto path = m_dialogs.openFileName(m_set.Cards.FileName, uRes::kCardsFilter, m_appDir);
  if (!path) return;
  Cards_LoadFromFile(m_set, *path);
}

bool CardFileCommands::ActCardsSaveExecute() {
  const QString& fileName = m_set.Cards.FileName;
  // Asked of the system by the name's own bytes: a card file whose name is not UTF-8 is saved
  // in place like any other.
  if (fileName.isEmpty() || os::fileKind(fileName) != os::FileKind::Regular) {
    if (!fileName.isEmpty() && !QFileInfo(fileName).absoluteDir().exists())
      m_dialogs.showMessage(uRes::kCardsFolderGone.arg(fileName));
    return ActCardsSaveAsExecute();
  }
  saveTo(fileName);
  return true;
}

bool CardFileCommands::ActCardsSaveAsExecute() {
  // The dialog offers the open file's own name, never another show's: a pre-selected
  // Cards.dat beside the program is the default show, and Enter would overwrite it. Only a
  // show never saved offers that name.
  const QString& fileName = m_set.Cards.FileName;
  QString preset = uRes::kDefaultCardsFile;
  QString folder = m_appDir;
  if (!fileName.isEmpty()) {
    folder = NearestExistingFolder(fileName, m_appDir);
    preset = folder + QFileInfo(fileName).fileName();
  }
  for (;;) {
    const auto path
        = m_dialogs.saveFileName(preset, uRes::kCardsFilter, uRes::kCardsDefaultExt, folder);
    if (!path) return false;
    if (os::fileKind(*path) != os::FileKind::Regular
        || m_dialogs.confirmYesNo(uRes::kConfirmReplace.arg(*path))) {
      saveTo(*path);
      return true;
    }
    // "Non": back to the dialog, on the name that was refused.
    preset = *path;
  }
}

void CardFileCommands::saveTo(const QString& path) {
  Cards_SaveToFile(m_set, path, [&](const QStringList& characters) {
    std::optional<ini::Unencodable> chosen;
    switch (m_dialogs.chooseOrCancel(uRes::kEncodingTitle,
        uRes::kEncodingQuestion.arg(QFileInfo(path).fileName(), characters.join(QLatin1Char(' '))),
        { uRes::kEncodingKeepWindows1252, uRes::kEncodingWriteUtf8 })) {
    case 0:
      chosen = ini::Unencodable::Replace;
      break;
    case 1:
      chosen = ini::Unencodable::Utf8;
      break;
    }
    return chosen;
  });
}
