#pragma once
// Answers the program's questions from a script and records what was asked, so that tests of
// the file commands and the settings never block on a modal box. QtUserDialogsTest runs the
// real boxes and dialogs.
#include "base/UserDialogs.h"

#include <QStringList>
#include <deque>
#include <functional>

class ScriptedDialogs : public UserDialogs {
 public:
  struct FileDialogCall {
    QString presetFileName, filter, defaultExt, initialDir;
  };

  // Scripted answers, used in order; a question without a scripted answer fails the test.
  std::deque<Answer> confirmAnswers;
  std::deque<bool> yesCancelAnswers;
  std::deque<bool> yesNoAnswers;
  std::deque<int> choiceAnswers; // index of the choice, -1 for "Annuler"
  std::deque<std::optional<QString>> openAnswers;
  std::deque<std::optional<QString>> saveAnswers;
  std::deque<std::optional<QString>> folderAnswers;

  // Runs while each question is open, before it is answered: what arrives meanwhile (a fire
  // from a controller or a console) while the real box would be on screen.
  std::function<void()> whileAsking;

  // What was asked.
  QStringList confirmTitles, confirmMessages, messages;
  std::vector<QStringList> choiceCalls; // the choices offered
  QStringList choiceMessages;
  std::vector<FileDialogCall> openCalls, saveCalls;

  Answer confirmYesNoCancel(const QString& title, const QString& message) override {
    confirmTitles << title;
    confirmMessages << message;
    return take(confirmAnswers, "confirmation box");
  }
  bool confirmYesCancel(const QString& message) override {
    confirmMessages << message;
    return take(yesCancelAnswers, "Yes/Cancel box");
  }
  bool confirmYesNo(const QString& message) override {
    confirmMessages << message;
    return take(yesNoAnswers, "Yes/No box");
  }
  int chooseOrCancel(
      const QString& title, const QString& message, const QStringList& choices) override {
    confirmTitles << title;
    choiceMessages << message;
    choiceCalls.push_back(choices);
    return take(choiceAnswers, "choice box");
  }
  void showMessage(const QString& message) override { messages << message; }
  std::optional<QString> openFileName(
      const QString& preset, const QString& filter, const QString& initialDir) override {
    openCalls.push_back({ preset, filter, QString(), initialDir });
    return take(openAnswers, "open dialog");
  }
  std::optional<QString> saveFileName(const QString& preset, const QString& filter,
      const QString& defaultExt, const QString& initialDir) override {
    saveCalls.push_back({ preset, filter, defaultExt, initialDir });
    return take(saveAnswers, "save dialog");
  }
  std::optional<QString> folderName(const QString&, const QString&) override {
    return take(folderAnswers, "folder dialog");
  }

 private:
  template <class T> T take(std::deque<T>& answers, const char* what) {
    if (whileAsking) whileAsking();
    if (answers.empty()) throw std::logic_error(std::string("unexpected ") + what);
    T answer = answers.front();
    answers.pop_front();
    return answer;
  }
};
