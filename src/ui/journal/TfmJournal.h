#pragma once
// "Fichier > Journal de diffusion...": today's as-run log in a table, kept up to date while it
// is open, and a button that opens the log's folder in the desktop's file manager.
#include <QDialog>
#include <QUrl>
#include <functional>

class AsRunLog;
class QLabel;
class QTableWidget;

class TfmJournal : public QDialog {
  Q_OBJECT
 public:
  explicit TfmJournal(AsRunLog& log, QWidget* parent = nullptr);

  // Opens a folder in the file manager (QDesktopServices by default; tests see the call).
  std::function<bool(const QUrl& folder)> openFolder;

  QTableWidget* table() const { return m_table; }
  QLabel* note() const { return m_note; }
  // Reads today's file again.
  void reload();

 private:
  void openFolderClicked();

  AsRunLog& m_log;
  QTableWidget* m_table;
  QLabel* m_note;
};
