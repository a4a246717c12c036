#pragma once
// A MIDI keyboard for tests: a JACK client with one MIDI output port that sends exact bytes.
// The program under test sees it as a device named "<client>:out".
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <rtmidi/RtMidi.h>
#include <string>
#include <vector>

class JackMidiSender {
 public:
  explicit JackMidiSender(const std::string& role = "keys")
      : m_client("jr-test-" + role + "-" + std::to_string(QCoreApplication::applicationPid()) + "-"
          + std::to_string(s_serial++)),
        m_out(RtMidi::UNIX_JACK, m_client) {
    m_out.openVirtualPort("out");
  }
  // A sender under an exact client name: one that comes back after it went away is listed
  // under the same device name.
  struct ClientName {
    std::string name;
  };
  explicit JackMidiSender(const ClientName& client)
      : m_client(client.name), m_out(RtMidi::UNIX_JACK, m_client) {
    m_out.openVirtualPort("out");
  }

  // The device name under which the program lists this sender.
  QString deviceName() const { return QString::fromStdString(m_client + ":out"); }

  void send(const std::vector<unsigned char>& bytes) { m_out.sendMessage(&bytes); }

  void close() { m_out.closePort(); }

 private:
  static inline std::atomic<int> s_serial { 0 };
  std::string m_client;
  RtMidiOut m_out;
};

// Lets the UI thread run until the condition holds or the generous limit passes.
template <class Condition> bool waitUntil(Condition condition, int limitMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}
