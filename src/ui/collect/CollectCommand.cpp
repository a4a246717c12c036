/*
 * Asks the operator for a folder and has ShowCollector copy the show into it. The copy is planned
 * first, then advanced one step at a time under a modal progress dialog that can cancel it. The
 * command ends with a summary of how many files were copied, which were renamed and which were
 * missing.
 */
#include "collect/CollectCommand.h"

#include "base/Failures.h"
#include "base/UserDialogs.h"
#include "base/uRes.h"
#include "cards/CardSet.h"
#include "cards/ShowCollector.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProgressDialog>

void ActCardsCollectExecute(
    CardSet& set, UserDialogs& dialogs, QWidget* parent, const QString& initialDir) {
  const auto folder = dialogs.folderName(uRes::kCollectChooseFolder, initialDir);
  if (!folder) return;
  cardpaths::ShowCollector collector(set, *folder);
  try {
    collector.plan();
    // The bar counts thousandths of the bytes to copy, whatever the size of the show.
    constexpr int kSteps = 1000;
    QProgressDialog progress(
        uRes::kCollectCopying.arg(QFileInfo(collector.cardFileName()).fileName()),
        uRes::kButtonCancel, 0, kSteps, parent);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    // This is clamped to 1 so a show with nothing to copy does not divide by zero.
    const qint64 total = std::max<qint64>(1, collector.totalBytes());
    while (collector.step()) {
      // Scaled to at most 999, so the dialog's automatic reset at its maximum cannot close it
      // while copying goes on. For example, 1,000,000 of 2,000,000 bytes gives 999,000,000 /
      // 2,000,000 = 499.
      progress.setValue(int(collector.copiedBytes() * (kSteps - 1) / total));
      // Without this the Cancel click is never delivered and the bar never repaints.
      QCoreApplication::processEvents();
      if (progress.wasCanceled()) {
        collector.cancel();
        dialogs.showMessage(uRes::kCollectCancelled.arg(*folder));
        return;
      }
    }
    // Reached only after step() returns false, which closes the dialog.
    progress.setValue(kSteps);
  } catch (const EJinglerack& failure) {
    // The collector has removed what it copied; the message says so.
    dialogs.showMessage(failure.message());
    return;
  }
  QString summary = uRes::kCollectDone.arg(*folder).arg(collector.fileCount());
  if (!collector.renamed().isEmpty())
    summary += uRes::kCollectRenamed.arg(collector.renamed().join(QLatin1Char('\n')));
  if (!collector.missing().isEmpty())
    summary += uRes::kCollectMissing.arg(collector.missing().join(QLatin1Char('\n')));
  dialogs.showMessage(summary);
}
