#pragma once
// SIGTERM, SIGINT and SIGHUP as a close request on the user-interface thread. The handler only
// notes the signal and writes its number into a pipe (all a signal handler may do safely); a
// socket notifier reads it in the event loop, where the program closes in order.
//
// The signals are taken from the moment the object exists, before the application object and
// its event loop: a signal that comes while the program starts is never lost. Until watching
// starts, received() tells the start-up that a close was asked.
#include <QObject>
#include <csignal>

class QSocketNotifier;

class CloseSignals : public QObject {
  Q_OBJECT
 public:
  // One instance at a time: it takes the three signals and gives them back when destroyed.
  explicit CloseSignals(QObject* parent = nullptr);
  ~CloseSignals() override;

  // Starts delivering closeRequested in the event loop (the thread needs its event dispatcher,
  // so once the application object exists; made at once when one does). A signal taken before
  // is delivered then.
  void startWatching();
  // The last close signal taken so far, 0 when none.
  static int received();

  static QString signalName(int signalNumber);

 signals:
  void closeRequested(int signalNumber);

 private:
  void readSignal();
  QSocketNotifier* m_notifier = nullptr;
  bool m_installed = false;
};
