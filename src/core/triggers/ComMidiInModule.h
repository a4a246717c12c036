#pragma once
// The program's single MIDI input port: the input component, the list of devices present (it
// follows the devices as they come and go), opening and closing with the state indicator, the
// change of device the options dialog asks for, and the return to the chosen device whenever
// it comes back.
#include "base/Indicator.h"
#include "midi/MidiInput.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class ComMidiInModule : public QObject {
  Q_OBJECT
 public:
  // Module start-up: creates the component (device 0 selected when there is one) and the
  // empty device list. A component that cannot be created leaves ComMidiIn null.
  explicit ComMidiInModule(TMidiInput::Backends backends = TMidiInput::Backends::AlsaThenJack,
      QObject* parent = nullptr);
  // Module shut-down: closes the port (without touching the window) and frees the component.
  ~ComMidiInModule() override;

  // What the module reads and writes outside itself: the window's two MIDI indicators, its
  // closing flag, and the stored device name of the settings (UserPrefs.ComMidiInDevName).
  void bindWindow(
      Indicator* shMidiInState, Indicator* shMidiInNote, std::function<bool()> appClosing);
  void bindSettings(QString* comMidiInDevName);
  // The window is going away: no notification reaches its handler any more, and the module
  // stops reading its closing flag (the port itself closes at the module's shut-down).
  void unbindWindow();

  std::unique_ptr<TMidiInput> ComMidiIn;
  QStringList ComMidiInDevNames;
  bool ComMidiInDevFound = false;
  bool ComMidiInOpened = false;

  // Lists the devices and binds the component's notification to the handler.
  void ComMidiIn_Setup(std::function<void(TMidiInput& Sender)> MidiInMidiInput);
  void ComMidiIn_ListDevices(QStringList& L);
  // Selects the device that bears the stored name (letters compared without regard to case),
  // so that the port opens on the device the user chose last time. Nothing when none does.
  void ComMidiIn_SelectSavedDevice();
  bool ComMidiIn_SetOpen(bool bOpen);
  bool ComMidiIn_Open() { return ComMidiIn_SetOpen(true); }
  bool ComMidiIn_Close() { return ComMidiIn_SetOpen(false); }
  void ComMidiIn_SelectDevice(const QString& sDevName);

 signals:
  // ComMidiInDevNames changed while the program runs: a device came or went.
  void devicesChanged();
  // The module is reading the devices (true), or done (false): the window shows it.
  void busyChanged(bool busy);
  // The open port began to be fed by the program's own MIDI output: what arrives is ignored
  // while it is (see TMidiInput::isLoopedBack).
  void loopedBack();

 private:
  void followDevices();
  void followChosenDevice();
  void showConnection();
  void showPortState(bool live);
  bool AppClosing() const;
  void fill(Indicator* indicator, const QColor& color) const;

  QPointer<Indicator> m_shMidiInState;
  QPointer<Indicator> m_shMidiInNote;
  std::function<bool()> m_appClosing;
  QString* m_comMidiInDevName = nullptr;
  bool m_shuttingDown = false;
  bool m_setUp = false; // ComMidiIn_Setup ran: the list is the module's to follow
  bool m_wantOpen = false; // the last request was to open the port, whatever came of it
  int m_setOpenDepth = 0; // inside ComMidiIn_SetOpen (its wait runs other handlers)
  bool m_followPending = false;
  QMetaObject::Connection m_notification;
};

// Waits the given milliseconds; when processMessages is set, pending events (MIDI
// notifications, timers, input) are handled meanwhile. Sleeps in short steps between passes so
// the wait does not keep a core busy.
void WaitWithMessages(quint32 ms, bool processMessages);
