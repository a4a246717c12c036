/*
 * Implements UserDialogs with modal QMessageBox and QFileDialog windows parented to m_parent.
 * Every message passes through DisplayText. The question boxes build their own buttons from uRes
 * texts instead of Qt's standard ones, and choose which button Enter and Escape trigger. The file
 * choosers share presetDialog for filters and the start folder, and chosenFile for the result,
 * which is nullopt when the operator cancels.
 */
#include "dialogs/QtUserDialogs.h"

#include "base/uRes.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

QString QtUserDialogs::DisplayText(const QString& message) {
  QString text = message;
  // CRLF is replaced before lone CR. Otherwise each CRLF would become two line breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

QStringList QtUserDialogs::QtNameFilters(const QString& filter) {
  QStringList result;
  const QStringList parts = filter.split(QLatin1Char('|'));
  // Parts are read in description/pattern pairs. A last description with no pattern part is
  // dropped, so "A|*.a|B" gives only "A (*.a)".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    if (description.endsWith(QLatin1Char(')'))) {
      // Only the last parenthesis is cut: "Sons (wav) (*.wav)" becomes "Sons (wav)".
      const int open = description.lastIndexOf(QLatin1Char('('));
      if (open >= 0) description = description.left(open).trimmed();
    }
    QString patterns = parts[i + 1];
    // "*.wav;*.mp3" becomes "*.wav *.mp3", because Qt separates patterns with spaces. simplified()
    // then collapses the doubled space left by "; ".
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    result << QStringLiteral("%1 (%2)").arg(description, patterns.simplified());
  }
  return result;
}

UserDialogs::Answer QtUserDialogs::confirmYesNoCancel(
    const QString& title, const QString& message) {
  QMessageBox box(
      QMessageBox::Question, title, DisplayText(message), QMessageBox::NoButton, m_parent);
  QPushButton* yes = box.addButton(uRes::kButtonYes, QMessageBox::YesRole);
  QPushButton* no = box.addButton(uRes::kButtonNo, QMessageBox::NoRole);
  QPushButton* cancel = box.addButton(uRes::kButtonCancel, QMessageBox::RejectRole);
  // Space is the stop key and operators press it by reflex: Enter or space on this box must
  // change nothing.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  // Escape, or closing the window, leaves no Yes or No click and so counts as Cancel.
  if (box.clickedButton() == yes) return Answer::Yes;
  if (box.clickedButton() == no) return Answer::No;
  return Answer::Cancel;
}

int QtUserDialogs::chooseOrCancel(
    const QString& title, const QString& message, const QStringList& choices) {
  QMessageBox box(
      QMessageBox::Question, title, DisplayText(message), QMessageBox::NoButton, m_parent);
  QList<QPushButton*> buttons;
  for (const QString& choice : choices)
    buttons << box.addButton(choice, QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(uRes::kButtonCancel, QMessageBox::RejectRole);
  // As for every question: Enter or space by reflex changes nothing.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  // Returns the index of the chosen text in choices. Cancel, Escape or closing the window is not
  // in buttons, so indexOf gives -1.
  return int(buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
}

bool QtUserDialogs::confirmYesCancel(const QString& message) {
  QMessageBox box(QMessageBox::Question, uRes::kConfirmTitle, DisplayText(message),
      QMessageBox::NoButton, m_parent);
  QPushButton* yes = box.addButton(uRes::kButtonYes, QMessageBox::YesRole);
  QPushButton* cancel = box.addButton(uRes::kButtonCancel, QMessageBox::RejectRole);
  // Unlike the other questions, Enter here confirms.
  box.setDefaultButton(yes);
  box.setEscapeButton(cancel);
  box.exec();
  return box.clickedButton() == yes;
}

bool QtUserDialogs::confirmYesNo(const QString& message) {
  QMessageBox box(QMessageBox::Question, uRes::kConfirmTitle, DisplayText(message),
      QMessageBox::NoButton, m_parent);
  QPushButton* yes = box.addButton(uRes::kButtonYes, QMessageBox::YesRole);
  QPushButton* no = box.addButton(uRes::kButtonNo, QMessageBox::NoRole);
  // An Enter pressed by reflex keeps the other file.
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

void QtUserDialogs::showMessage(const QString& message) {
  QMessageBox box(
      QMessageBox::NoIcon, uRes::kAppName, DisplayText(message), QMessageBox::NoButton, m_parent);
  // One OK button. Both Enter and Escape close the box.
  QPushButton* ok = box.addButton(uRes::kButtonOK, QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

namespace {

// Starts in the preset file's folder when it names one, else in initialDir.
void presetDialog(QFileDialog& dialog, const QString& presetFileName, const QString& filter,
    const QString& initialDir) {
  dialog.setNameFilters(QtUserDialogs::QtNameFilters(filter));
  const QFileInfo preset(presetFileName);
  // A bare name with no '/' starts in initialDir, and the name is only preselected.
  const bool hasFolder = presetFileName.contains(QLatin1Char('/'));
  dialog.setDirectory(hasFolder ? preset.absolutePath() : initialDir);
  if (!presetFileName.isEmpty()) dialog.selectFile(preset.fileName());
}

std::optional<QString> chosenFile(QFileDialog& dialog) {
  // A rejected dialog, or one with no selection, gives nullopt.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

} // namespace

std::optional<QString> QtUserDialogs::openFileName(
    const QString& presetFileName, const QString& filter, const QString& initialDir) {
  QFileDialog dialog(m_parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A name that does not exist is accepted: opening it simply changes nothing.
  dialog.setFileMode(QFileDialog::AnyFile);
  presetDialog(dialog, presetFileName, filter, initialDir);
  return chosenFile(dialog);
}

std::optional<QString> QtUserDialogs::saveFileName(const QString& presetFileName,
    const QString& filter, const QString& defaultExt, const QString& initialDir) {
  QFileDialog dialog(m_parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Qt's own overwrite question is switched off, so an existing name is returned without asking.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // Appended when the typed name has no suffix.
  dialog.setDefaultSuffix(defaultExt);
  presetDialog(dialog, presetFileName, filter, initialDir);
  return chosenFile(dialog);
}

std::optional<QString> QtUserDialogs::folderName(const QString& title, const QString& initialDir) {
  QFileDialog dialog(m_parent, title, initialDir);
  dialog.setFileMode(QFileDialog::Directory);
  // Only folders are listed, and the chosen folder is returned.
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  return chosenFile(dialog);
}
