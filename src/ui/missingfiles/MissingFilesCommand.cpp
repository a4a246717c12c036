/*
 * Lists the card files that cannot be found, asks for a folder (the set's card folder, or
 * initialDir when none is stored), and waits on a nested event loop while a background search
 * walks it. A 30 ms timer refreshes the count of entries seen and ends the wait once the search is
 * done or the operator cancels. The found files are then proposed, shown in TfmMissingFiles, and
 * written into the cards only when that dialog is accepted.
 */
#include "missingfiles/MissingFilesCommand.h"

#include "base/UserDialogs.h"
#include "base/uRes.h"
#include "cards/BackgroundSearch.h"
#include "cards/CardSet.h"
#include "cards/MissingFiles.h"
#include "missingfiles/TfmMissingFiles.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

void ActCardsMissingExecute(
    CardSet& set, UserDialogs& dialogs, QWidget* parent, const QString& initialDir) {
  std::vector<cardpaths::MissingFile> files = cardpaths::Cards_ListMissingFiles(set);
  if (files.empty()) {
    dialogs.showMessage(uRes::kMissingNone);
    return;
  }
  const auto folder = dialogs.folderName(uRes::kMissingChooseFolder,
      set.filePaths.cardFileFolder().isEmpty() ? initialDir : set.filePaths.cardFileFolder());
  if (!folder) return;

  const cardpaths::BackgroundSearch searching(*folder, cardpaths::MissingFileNames(files));
  // The number of entries is not known ahead: the bar runs without an end.
  QProgressDialog progress(uRes::kMissingSearching, uRes::kButtonCancel, 0, 0, parent);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  QEventLoop waiting;
  QTimer look;
  look.setInterval(30);
  // The lambda captures by reference; every object it uses lives until after exec() returns and
  // the timer stops.
  QObject::connect(&look, &QTimer::timeout, &waiting, [&] {
    progress.setLabelText(uRes::kMissingSearchCount.arg(searching.entriesSeen()));
    if (searching.done() || progress.wasCanceled()) waiting.quit();
  });
  look.start();
  waiting.exec();
  look.stop();
  if (!searching.done()) return; // "Annuler": the search stops by itself
  progress.reset();
  if (searching.silent()) {
    dialogs.showMessage(uRes::kFolderSilent.arg(*folder));
    return;
  }

  const cardpaths::FolderSearch& search = searching.search();
  cardpaths::ProposeCandidates(files, search);
  TfmMissingFiles dialog(files, *folder, search.truncated(), parent);
  if (dialog.exec() != QDialog::Accepted) return;
  // Each file now carries the index the dialog chose, or -1 to leave its card as it is.
  cardpaths::Cards_Relink(set, files);
}
