#pragma once
// The questions of UserDialogs asked with real Qt message boxes and file dialogs, in French.
#include "base/UserDialogs.h"

#include <QStringList>

class QWidget;

class QtUserDialogs : public UserDialogs {
 public:
  explicit QtUserDialogs(QWidget* parent = nullptr) : m_parent(parent) { }

  Answer confirmYesNoCancel(const QString& title, const QString& message) override;
  bool confirmYesCancel(const QString& message) override;
  bool confirmYesNo(const QString& message) override;
  int chooseOrCancel(
      const QString& title, const QString& message, const QStringList& choices) override;
  void showMessage(const QString& message) override;
  std::optional<QString> openFileName(
      const QString& presetFileName, const QString& filter, const QString& initialDir) override;
  std::optional<QString> saveFileName(const QString& presetFileName, const QString& filter,
      const QString& defaultExt, const QString& initialDir) override;
  std::optional<QString> folderName(const QString& title, const QString& initialDir) override;

  // "Desc|*.a; *.b|Desc2|*.c" -> {"Desc (*.a *.b)", "Desc2 (*.c)"}; a description that already
  // ends with its own parenthesis ("Fichiers Cartouches (*.dat)") loses it, so that Qt takes the
  // patterns from the pattern part.
  static QStringList QtNameFilters(const QString& filter);
  // Message texts use a lone CR as line break; Qt's boxes want LF.
  static QString DisplayText(const QString& message);

 private:
  QWidget* m_parent;
};
