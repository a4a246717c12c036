#pragma once
// The failures the program raises. Handlers let them reach the application-wide report,
// which shows the message and keeps running; EAbort is the silent cancel of an operation
// (the user answered "Annuler") and is never shown.
#include "base/uRes.h"
#include "ini/AtomicFile.h"

#include <QString>
#include <stdexcept>

class EJinglerack : public std::runtime_error {
 public:
  explicit EJinglerack(const QString& message)
      : std::runtime_error(message.toStdString()), m_message(message) { }
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

// "Impossible d'écrire dans <path>", and where the old content was kept when the file had
// already been touched by a write in place.
inline EJinglerack CannotWrite(const ini::WriteError& error, const QString& path) {
  QString message = uRes::kCannotWrite.arg(path);
  if (!error.backupPath().isEmpty()) message += uRes::kBackupKept.arg(error.backupPath());
  return EJinglerack(message);
}

class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "operation cancelled"; }
};
