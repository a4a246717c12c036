#pragma once
// The questions the program asks the user: message boxes and file dialogs. The main window
// answers them with real dialogs (QtUserDialogs); tests answer them from a script, so that no
// test ever blocks on a modal box.
#include <QString>
#include <QStringList>
#include <optional>

class UserDialogs {
 public:
  enum class Answer { Yes, No, Cancel };

  virtual ~UserDialogs() = default;

  // Box titled "Confirmer" with the buttons "&Oui", "&Non", "Annuler"; closing it is Cancel.
  virtual Answer confirmYesNoCancel(const QString& title, const QString& message) = 0;
  // Question box with Yes and Cancel; true for Yes.
  virtual bool confirmYesCancel(const QString& message) = 0;
  // Box titled "Confirmer" with "&Oui" and "&Non", where Enter, space and Escape answer No;
  // true for Yes. For questions whose Yes destroys something.
  virtual bool confirmYesNo(const QString& message) = 0;
  // A question whose answers are the buttons given, in order, then "Annuler"; returns the index
  // of the button chosen, -1 for "Annuler" or a closed box.
  virtual int chooseOrCancel(
      const QString& title, const QString& message, const QStringList& choices)
      = 0;
  // A message with an OK button.
  virtual void showMessage(const QString& message) = 0;
  // File dialogs; nothing when the user cancels. The filter is in the form
  // "Description|*.ext" ("Fichiers Cartouches (*.dat)|*.dat").
  virtual std::optional<QString> openFileName(
      const QString& presetFileName, const QString& filter, const QString& initialDir)
      = 0;
  virtual std::optional<QString> saveFileName(const QString& presetFileName, const QString& filter,
      const QString& defaultExt, const QString& initialDir)
      = 0;
  // A folder chooser starting at initialDir; nothing when the user cancels.
  virtual std::optional<QString> folderName(const QString& title, const QString& initialDir) {
    (void)title;
    (void)initialDir;
    return std::nullopt;
  }
};
