#pragma once
// The three file commands of the main window, "Ouvrir...", "Sauver" and "Sauver sous...", and
// the prompt that offers to save unsaved changes before another file is opened or the program
// closes. Questions go through UserDialogs, so tests answer them without any window.
#include <QString>

class CardSet;
class UserDialogs;

class CardFileCommands {
 public:
  // AppDir is where the file dialogs start when no file is open.
  CardFileCommands(CardSet& set, UserDialogs& dialogs, QString AppDir);

  // Returns when the caller may go on (saved, or the user chose not to save); throws EAbort
  // when the user answered "Annuler" or closed the box, or answered "&Oui" and then cancelled
  // the Save As dialog: the caller's operation is cancelled silently. A failed save throws its
  // EJinglerack, which also cancels the caller.
  void Cards_ConfirmSave();

  void ActCardsLoadExecute();
  // Both return false when the user cancelled the Save As dialog and nothing was written.
  // "Sauver" of a file that is gone goes through "Sauver sous..."; when its whole folder is
  // gone (a USB stick pulled) it first says so. "Sauver sous..." offers the open file's own
  // name, in its folder or the nearest one above that exists, and asks before it replaces an
  // existing file ("Non" goes back to the dialog).
  bool ActCardsSaveExecute();
  bool ActCardsSaveAsExecute();

  // The prompt's text for the open file: two lines, the second naming the file without folder.
  static QString ConfirmSaveMessage(const QString& fileName);

 private:
  // Writes the cards to `path`, asking how to write characters its encoding cannot hold.
  void saveTo(const QString& path);

  CardSet& m_set;
  UserDialogs& m_dialogs;
  QString m_appDir;
};
