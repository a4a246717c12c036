/*
 * Writes a card set to a fresh recovery file without disturbing the set's own file. Candidate
 * folders are the card file's folder and then the data folder; freeName picks an unused name in
 * each, and the first folder where the save succeeds wins. Cards_SaveForRecovery wraps this for
 * close paths and turns the outcome into a line for the operator.
 */
#include "session/RecoveryFile.h"

#include "base/Failures.h"
#include "base/uRes.h"
#include "cards/CardFile.h"
#include "cards/CardSet.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Tries suffixes until a name is free: with base "Cards" and a given stamp, it tries the plain
// name first, then "-2", "-3" and so on.
QString freeName(const QString& folder, const QString& base, const QString& stamp) {
  const QDir dir(folder);
  for (int n = 1;; ++n) {
    const QString suffix = n == 1 ? QString() : QStringLiteral("-%1").arg(n);
    const QString path
        = dir.filePath(QStringLiteral("%1.recovery-%2%3.dat").arg(base, stamp, suffix));
    if (!QFileInfo::exists(path)) return path;
  }
}

} // namespace

QString Cards_WriteRecoveryFile(CardSet& set, const QString& dataFolder, const QDateTime& now) {
  // The stamp has one-second resolution, so two writes in the same second differ only by the
  // numeric suffix.
  const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString cardFile = set.Cards.FileName;
  QStringList folders;
  QString base = QFileInfo(uRes::kDefaultCardsFile).completeBaseName();
  if (!cardFile.isEmpty()) {
    folders << QFileInfo(cardFile).absolutePath();
    base = QFileInfo(cardFile).completeBaseName();
  }
  folders << dataFolder;

  // Restored after the save, so the set still names its card file and still counts as unsaved.
  const QString keptName = set.Cards.FileName;
  const bool keptModified = set.Cards.Modified;
  QString lastError;
  for (const QString& folder : folders) {
    // A folder that is empty or cannot be created is skipped; the data folder stays as the
    // fallback.
    if (folder.isEmpty() || !QDir().mkpath(folder)) continue;
    const QString path = freeName(folder, base, stamp);
    try {
      Cards_SaveToFile(set, path);
      set.Cards.FileName = keptName;
      set.Cards.Modified = keptModified;
      emit set.titleChanged();
      return path;
    } catch (const EJinglerack& failure) {
      // Only the last failure's message is kept for the exception, and the next folder is tried.
      lastError = failure.message();
    }
  }
  throw EJinglerack(lastError.isEmpty() ? uRes::kRecoveryNowhere : lastError);
}

QString Cards_SaveForRecovery(CardSet& set, const QString& reason, const QString& dataFolder) {
  // An unmodified set writes nothing and returns an empty line.
  if (!set.Cards.Modified) return QString();
  try {
    return uRes::kCmdRecoveryWritten.arg(reason, Cards_WriteRecoveryFile(set, dataFolder));
  } catch (const EJinglerack& failure) {
    return uRes::kCmdRecoveryFailed.arg(reason, failure.message());
  }
}

QString RecoveryDataFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
      + QStringLiteral("/jinglerack");
}
