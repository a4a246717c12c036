#pragma once
// SIGTERM, SIGINT and SIGHUP as a close request on the user-interface thread. The handler only
// writes the signal's number into a pipe (all a signal handler may do safely); a socket
// notifier reads it in the event loop, where the program closes in order.
#include <QObject>

class QSocketNotifier;

class CloseSignals : public QObject {
  Q_OBJECT
 public:
  // One instance at a time: it takes the three signals and gives them back when destroyed.
  explicit CloseSignals(QObject* parent = nullptr);
  ~CloseSignals() override;

  static QString signalName(int signalNumber);

 signals:
  void closeRequested(int signalNumber);

 private:
  void readSignal();
  QSocketNotifier* m_notifier = nullptr;
};
