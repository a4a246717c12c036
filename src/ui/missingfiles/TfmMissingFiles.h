#pragma once
// The list of "Fichiers manquants...": one line per card file that cannot be found, with the
// files of the same name found in the chosen folder to pick from. OK keeps the choices in the
// list; the caller writes them into the cards. Annuler changes nothing.
#include "cards/MissingFiles.h"

#include <QDialog>
#include <vector>

class QComboBox;

class TfmMissingFiles : public QDialog {
  Q_OBJECT
 public:
  TfmMissingFiles(std::vector<cardpaths::MissingFile>& files, const QString& folder,
      bool searchTruncated, QWidget* parent = nullptr);

  // Line by line, for tests: the choice offered for each missing file.
  QComboBox* choiceAt(int line) const { return m_choices.at(std::size_t(line)); }

  void done(int result) override;

 private:
  std::vector<cardpaths::MissingFile>& m_files;
  std::vector<QComboBox*> m_choices;
};
