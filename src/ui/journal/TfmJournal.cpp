/*
 * Shows today's as-run log file as a table in a dialog. reload reads the whole file again each
 * time AsRunLog emits written. The first CSV row becomes the column headers, and a label tells
 * whether logging is off, the file is empty, or where it lives. The folder button creates the log
 * folder if needed and hands it to the replaceable openFolder function.
 */
#include "journal/TfmJournal.h"

#include "base/uRes.h"
#include "journal/AsRunLog.h"
#include "journal/JournalLine.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TfmJournal::TfmJournal(AsRunLog& log, QWidget* parent)
    : QDialog(parent),
      openFolder([](const QUrl& folder) { return QDesktopServices::openUrl(folder); }), m_log(log),
      m_table(new QTableWidget(this)), m_note(new QLabel(this)) {
  // The title carries the log's own date, not the system clock's.
  setWindowTitle(uRes::kJournalDialogTitle.arg(m_log.now().date().toString(Qt::ISODate)));
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->verticalHeader()->setVisible(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* folder = buttons->addButton(uRes::kJournalOpenFolder, QDialogButtonBox::ActionRole);
  folder->setObjectName(QStringLiteral("btnOpenFolder"));
  connect(folder, &QPushButton::clicked, this, &TfmJournal::openFolderClicked);
  // The Close button has the reject role, so it closes the dialog.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_note);
  layout->addWidget(m_table);
  layout->addWidget(buttons);
  resize(900, 400);
  // Every sound that ends while the dialog is open shows at once.
  connect(&m_log, &AsRunLog::written, this, &TfmJournal::reload);
  reload();
}

void TfmJournal::reload() {
  const QString fileName = m_log.todayFile();
  // Today's file only: a few hundred lines at most, read at the operator's request.
  QFile file(fileName);
  const QList<QStringList> rows
      = file.open(QIODevice::ReadOnly) ? journalcsv::parse(file.readAll()) : QList<QStringList>();
  // With no file, the default column names still give the table its headers.
  const QStringList header = rows.isEmpty() ? uRes::kJournalColumns : rows.front();
  m_table->clear();
  m_table->setColumnCount(int(header.size()));
  m_table->setHorizontalHeaderLabels(header);
  // The header row is not a table row, so three CSV rows make two table lines.
  m_table->setRowCount(rows.isEmpty() ? 0 : int(rows.size() - 1));
  for (qsizetype row = 1; row < rows.size(); ++row)
    for (qsizetype column = 0; column < rows[row].size() && column < header.size(); ++column)
      m_table->setItem(int(row - 1), int(column), new QTableWidgetItem(rows[row][column]));
  m_table->resizeColumnsToContents();
  // Keeps the newest line in view.
  m_table->scrollToBottom();
  // Logging off takes precedence. Otherwise the path is shown alone when there is at least one
  // data row, and with the empty-log text when there is none.
  if (!m_log.enabled())
    m_note->setText(uRes::kJournalOff);
  else
    m_note->setText(rows.size() > 1 ? QDir::toNativeSeparators(fileName)
                                    : uRes::kJournalEmpty.arg(QDir::toNativeSeparators(fileName)));
}

void TfmJournal::openFolderClicked() {
  // A folder not made yet (nothing played since it was named) is made, so that the file
  // manager opens where the log will be.
  QDir().mkpath(m_log.folder());
  openFolder(QUrl::fromLocalFile(m_log.folder()));
}
