#include "missingfiles/MissingFilesCommand.h"

#include "base/UserDialogs.h"
#include "base/uRes.h"
#include "cards/CardSet.h"
#include "cards/FolderSearch.h"
#include "cards/MissingFiles.h"
#include "missingfiles/TfmMissingFiles.h"

#include <QCoreApplication>
#include <QProgressDialog>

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

  cardpaths::FolderSearch search(*folder, cardpaths::MissingFileNames(files));
  // The number of entries is not known ahead: the bar runs without an end.
  QProgressDialog progress(uRes::kMissingSearching, uRes::kButtonCancel, 0, 0, parent);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  while (search.step()) {
    progress.setLabelText(uRes::kMissingSearchCount.arg(search.entriesSeen()));
    QCoreApplication::processEvents();
    if (progress.wasCanceled()) return;
  }
  progress.reset();

  cardpaths::ProposeCandidates(files, search);
  TfmMissingFiles dialog(files, *folder, search.truncated(), parent);
  if (dialog.exec() != QDialog::Accepted) return;
  cardpaths::Cards_Relink(set, files);
}
