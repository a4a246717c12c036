#pragma once
// Joining the session of an NSM session manager at start-up, before the window reads any file:
// NSM_URL is checked, the program announces itself, waits for "open" and makes the session's
// folder. Whatever goes wrong, the program runs outside the session and says why in one line.
#include "osc/NsmClient.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

struct NsmStart {
  std::unique_ptr<NsmClient> client; // null: the program runs outside a session
  QString folder; // the session's folder, where the program keeps its files
  QString notice; // the line for standard error when a session was refused, else empty
  bool interrupted = false; // a close signal came while the manager was awaited
};

// nsmUrl: NSM_URL's bytes, empty when it is not set. stop: whether a close signal came. log:
// where the lines about strangers writing to the session's socket, and the line saying that
// the manager closed its connection (the session is lost), go, from the first moment.
NsmStart StartNsmSession(const QByteArray& nsmUrl, const QString& programName, int timeoutMs,
    const std::function<bool()>& stop = {}, const std::function<void(const QString&)>& log = {});

// The reason given for a failure of the client, never empty.
QString NsmFailureText(const NsmClient& client, const QByteArray& nsmUrl);

// The line written when someone else than the manager wrote to the session's socket.
QString NsmStrangersText(const QString& sender, int count);
