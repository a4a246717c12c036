#pragma once
// The program as a client of an NSM session manager (Non Session Manager protocol over OSC, as
// nsmd, RaySession or Agordejo speak it). Started with NSM_URL set, the program announces
// itself, waits for the manager's "open" before it builds its window, keeps its files in the
// folder the manager names, saves when told, and leaves "quit" to the SIGTERM that follows.
//
// Only the manager is heard (OscPeerSocket): messages from anyone else are dropped unread and
// counted. "open" and the answers to the announce are taken only while the announce waits for
// them, bundles are dropped (the protocol has none, and a bundle time-tagged in the future would
// otherwise be kept), and a few messages at most are handled per turn of the event loop, so
// that a flood leaves the window free.
#include "osc/OscUrl.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class NsmClient : public QObject {
  Q_OBJECT
 public:
  struct OpenRequest {
    QString path; // the client's own prefix: the program makes it a folder
    QString displayName;
    QString clientId;
  };
  enum class Failure { None, BadUrl, NoSocket, Refused, NoOpen, Stopped };
  // Messages handled per turn of the event loop, and saves among them.
  static constexpr int kMessagesPerTurn = 16;
  static constexpr int kSavesPerTurn = 1;

  // managerUrl: NSM_URL's bytes, checked before anything is done with them.
  explicit NsmClient(const QByteArray& managerUrl, QObject* parent = nullptr);
  ~NsmClient() override;

  // Whether the manager's address could be read and a socket opened.
  bool isValid() const;
  Failure failure() const { return m_failure; }
  // The system's reason when the socket could not be opened.
  const QString& socketError() const { return m_socketError; }
  // The address the socket is bound to ("127.0.0.1:41234"), empty without a socket.
  QString localAddress() const;

  // Announces the program and waits up to timeoutMs for the manager's answer and its "open".
  // Returns nothing when the manager refuses, does not answer, never sends "open", or stop()
  // turns true (a close signal); failure() then says why.
  std::optional<OpenRequest> announceAndWaitForOpen(const QString& applicationName,
      const QString& executableName, int timeoutMs, const std::function<bool()>& stop = {});
  // Answers the pending "open": an empty failure means it succeeded.
  void replyOpen(const QString& failure = QString());

  // From then on the manager's messages are read in the event loop. The save handler writes
  // the program's files and returns an empty text, or the failure's message.
  void listen(std::function<QString()> saveHandler);

  // Datagrams dropped because they came from someone else than the manager, and bundles.
  int strangerMessages() const;
  int droppedBundles() const;

 signals:
  // Someone else than the manager wrote to the socket: sender is "address:port", count the
  // messages from strangers since the last time this was said (at most once a second).
  void strangersIgnored(const QString& sender, int count);
  // The manager closed its connection (TCP): the program is no longer in its session and runs
  // on by itself.
  void sessionLost();

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
  Failure m_failure = Failure::None;
  QString m_socketError;
};
