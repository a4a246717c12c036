/*
 * Shows one table row per missing file (card name, kind, stored path and a combo box of
 * candidates) and writes the chosen candidate back into the caller's vector when the dialog is
 * accepted. The dialog keeps a reference to that vector, so the vector must outlive the dialog.
 * m_choices holds one combo box per row in the same order as the files, and done() relies on that
 * order to match each row to its file by index.
 */
#include "missingfiles/TfmMissingFiles.h"

#include "base/uRes.h"
#include "cards/FolderSearch.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using cardpaths::MissingFile;

TfmMissingFiles::TfmMissingFiles(
    std::vector<MissingFile>& files, const QString& folder, bool searchTruncated, QWidget* parent)
    : QDialog(parent), m_files(files) {
  setObjectName(QStringLiteral("fmMissingFiles"));
  setWindowTitle(uRes::kMissingTitle);
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(uRes::kMissingIntro.arg(folder), this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  if (searchTruncated) {
    auto* truncated
        = new QLabel(uRes::kMissingTruncated.arg(cardpaths::FolderSearch::kMaxEntries), this);
    truncated->setWordWrap(true);
    layout->addWidget(truncated);
  }

  auto* table = new QTableWidget(int(files.size()), 4, this);
  table->setObjectName(QStringLiteral("lstMissingFiles"));
  table->setHorizontalHeaderLabels({ uRes::kMissingColumns[0], uRes::kMissingColumns[1],
      uRes::kMissingColumns[2], uRes::kMissingColumns[3] });
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->horizontalHeader()->setStretchLastSection(true);
  for (int line = 0; line < int(files.size()); ++line) {
    const MissingFile& file = files[std::size_t(line)];
    table->setItem(line, 0, new QTableWidgetItem(file.cardName));
    table->setItem(line, 1,
        new QTableWidgetItem(
            file.kind == MissingFile::Kind::Sound ? uRes::kMissingSound : uRes::kMissingPicture));
    table->setItem(line, 2, new QTableWidgetItem(file.stored));
    auto* choice = new QComboBox(table);
    // With no candidate the box holds only the not-found entry and is disabled; done() then reads
    // index 0, which is not below candidates.size() (0), so chosen becomes -1.
    if (file.candidates.isEmpty()) {
      choice->addItem(uRes::kMissingNotFound);
      choice->setEnabled(false);
    } else {
      // Candidates come first, so a combo index equals a candidates index, and the leave-as-is
      // entry follows them.
      choice->addItems(file.candidates);
      choice->addItem(uRes::kMissingLeaveAsIs);
      // A negative chosen selects the first candidate.
      choice->setCurrentIndex(std::max(0, file.chosen));
    }
    table->setCellWidget(line, 3, choice);
    m_choices.push_back(choice);
  }
  layout->addWidget(table, 1);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(uRes::kButtonOK, QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  buttons->addButton(uRes::kButtonCancel, QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(900, 420);
}

// Reads the choices only on acceptance, so Cancel leaves every chosen as the caller set it.
// Example: with three candidates, index 3 is the leave-as-is entry and gives -1.
void TfmMissingFiles::done(int result) {
  if (result == QDialog::Accepted) {
    for (std::size_t line = 0; line < m_files.size(); ++line) {
      MissingFile& file = m_files[line];
      const int index = m_choices[line]->currentIndex();
      // The last entry leaves the card as it is.
      file.chosen = index >= 0 && index < file.candidates.size() ? index : -1;
    }
  }
  QDialog::done(result);
}
