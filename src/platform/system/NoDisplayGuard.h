#pragma once
// Watches the creation of the application object: when Qt finds no display it can open (a
// DISPLAY naming a server that is gone, say), it would abort with a long text about
// reinstalling. The guard says instead, in one sentence, what is missing and ends the program
// with status 1. Qt's platform warnings meanwhile are held back and shown only when the start
// goes on.
#include <QString>
#include <QStringList>
#include <QtGlobal>

class NoDisplayGuard {
 public:
  explicit NoDisplayGuard(const QString& sentence);
  ~NoDisplayGuard();
  NoDisplayGuard(const NoDisplayGuard&) = delete;
  NoDisplayGuard& operator=(const NoDisplayGuard&) = delete;

 private:
  static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
  QtMessageHandler m_previous;
};
