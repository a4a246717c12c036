#pragma once
// The program as a client of an NSM session manager (Non Session Manager protocol over OSC, as
// nsmd, RaySession or Agordejo speak it). Started with NSM_URL set, the program announces
// itself, waits for the manager's "open" before it builds its window, keeps its files in the
// folder the manager names, saves when told, and leaves "quit" to the SIGTERM that follows.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

class NsmClient : public QObject {
  Q_OBJECT
 public:
  struct OpenRequest {
    QString path; // the client's own prefix: the program makes it a folder
    QString displayName;
    QString clientId;
  };

  // The manager at NSM_URL, or null when the program runs outside a session.
  static std::unique_ptr<NsmClient> fromEnvironment();
  explicit NsmClient(const QString& managerUrl, QObject* parent = nullptr);
  ~NsmClient() override;

  // Whether the manager's address could be read and a socket opened.
  bool isValid() const;
  // Announces the program and waits up to timeoutMs for the manager's answer and its "open".
  // Returns nothing when the manager refuses, does not answer, or never sends "open"; error()
  // then says why.
  std::optional<OpenRequest> announceAndWaitForOpen(const QString& executableName, int timeoutMs);
  const QString& error() const { return m_error; }
  // Answers the pending "open": an empty failure means it succeeded.
  void replyOpen(const QString& failure = QString());

  // From then on the manager's messages are read in the event loop. The save handler writes
  // the program's files and returns an empty text, or the failure's message.
  void listen(std::function<QString()> saveHandler);

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
  QString m_error;
};
