#include "triggers/ComMidiInModule.h"

#include "base/uRes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

namespace {

constexpr quint32 kSettleMs = 200;

} // namespace

void WaitWithMessages(quint32 ms, bool processMessages) {
  QElapsedTimer clock;
  clock.start();
  do {
    if (processMessages) QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (static_cast<quint64>(clock.elapsed()) > ms) break;
    QThread::msleep(2);
  } while (static_cast<quint64>(clock.elapsed()) <= ms);
}

ComMidiInModule::ComMidiInModule(TMidiInput::Backends backends, QObject* parent) : QObject(parent) {
  try {
    ComMidiIn = std::make_unique<TMidiInput>(backends);
  } catch (const std::exception&) {
    // No MIDI at all is a normal state: every operation then only greys the indicators.
    ComMidiIn.reset();
  }
  if (!ComMidiIn) return;
  connect(ComMidiIn.get(), &TMidiInput::devicesChanged, this, &ComMidiInModule::followDevices);
  connect(ComMidiIn.get(), &TMidiInput::connectionChanged, this, [this] {
    if (m_setOpenDepth == 0) showConnection();
  });
  connect(ComMidiIn.get(), &TMidiInput::loopedBackChanged, this, [this](bool looped) {
    if (looped && !AppClosing()) emit loopedBack();
  });
}

ComMidiInModule::~ComMidiInModule() {
  m_shuttingDown = true;
  if (ComMidiIn) ComMidiIn_Close();
  ComMidiIn.reset();
}

void ComMidiInModule::bindWindow(
    Indicator* shMidiInState, Indicator* shMidiInNote, std::function<bool()> appClosing) {
  m_shMidiInState = shMidiInState;
  m_shMidiInNote = shMidiInNote;
  m_appClosing = std::move(appClosing);
}

void ComMidiInModule::bindSettings(QString* comMidiInDevName) {
  m_comMidiInDevName = comMidiInDevName;
}

void ComMidiInModule::unbindWindow() {
  disconnect(m_notification);
  m_appClosing = [] { return true; };
  m_comMidiInDevName = nullptr;
}

bool ComMidiInModule::AppClosing() const {
  return m_shuttingDown || (m_appClosing && m_appClosing());
}

void ComMidiInModule::fill(Indicator* indicator, const QColor& color) const {
  if (indicator) indicator->setColor(color);
}

void ComMidiInModule::ComMidiIn_Setup(std::function<void(TMidiInput& Sender)> MidiInMidiInput) {
  ComMidiInDevNames.clear();
  if (!ComMidiIn) return;
  ComMidiIn_ListDevices(ComMidiInDevNames);
  ComMidiInDevFound = !ComMidiInDevNames.isEmpty();
  m_setUp = true;
  disconnect(m_notification);
  TMidiInput* component = ComMidiIn.get();
  m_notification = connect(
      component, &TMidiInput::OnMidiInput, this, [component, handler = std::move(MidiInMidiInput)] {
        if (handler) handler(*component);
      });
}

void ComMidiInModule::ComMidiIn_ListDevices(QStringList& L) {
  // The window shows the hourglass meanwhile.
  emit busyChanged(true);
  const auto done = qScopeGuard([this] { emit busyChanged(false); });
  L.clear();
  if (!ComMidiIn) return;
  const int count = ComMidiIn->NumDevs();
  for (int id = 0; id < count; ++id) {
    try {
      ComMidiIn->setDeviceID(id);
      L.append(ComMidiIn->ProductName());
    } catch (const std::exception&) {
      // A device that cannot be read is left out; the others are still listed.
    }
  }
}

void ComMidiInModule::ComMidiIn_SelectSavedDevice() {
  if (!ComMidiIn || !m_comMidiInDevName || m_comMidiInDevName->isEmpty()) return;
  for (const QString& name : std::as_const(ComMidiInDevNames)) {
    if (name.compare(*m_comMidiInDevName, Qt::CaseInsensitive) != 0) continue;
    try {
      ComMidiIn->setProductName(name);
    } catch (const std::exception&) {
      // The port then opens on the device the listing left selected.
    }
    return;
  }
}

bool ComMidiInModule::ComMidiIn_SetOpen(bool bOpen) {
  bool result = false;
  m_wantOpen = bOpen;
  ++m_setOpenDepth;
  if (!AppClosing()) {
    fill(m_shMidiInState, indicatorcolors::kGrey);
    fill(m_shMidiInNote, indicatorcolors::kGrey);
  }
  // A port left open on a device that has since gone is still closed.
  if (ComMidiIn && (ComMidiInDevFound || (!bOpen && ComMidiIn->isOpen()))) {
    try {
      if (bOpen) {
        ComMidiIn->Open();
        ComMidiIn->Start();
        result = true;
      } else {
        ComMidiIn->Stop();
        ComMidiIn->Close();
        result = false;
      }
      WaitWithMessages(kSettleMs, true);
      if (!AppClosing() && m_shMidiInState) {
        // The device may have gone during the wait: lime only while it feeds the port.
        showPortState(result && ComMidiIn->isConnected());
      }
    } catch (const std::exception&) {
      // A driver that refuses is shown by the indicator staying grey; the port is tried again
      // when the devices change.
    }
    ComMidiInOpened = result;
  }
  if (--m_setOpenDepth == 0 && std::exchange(m_followPending, false))
    QTimer::singleShot(0, this, &ComMidiInModule::followDevices);
  return result;
}

void ComMidiInModule::ComMidiIn_SelectDevice(const QString& sDevName) {
  if (!ComMidiIn) return;
  try {
    const bool wasOpen = ComMidiInOpened;
    if (wasOpen) ComMidiIn_Close();
    ComMidiIn->setProductName(sDevName);
    if (m_comMidiInDevName) *m_comMidiInDevName = sDevName;
    if (wasOpen) ComMidiIn_Open();
  } catch (const std::exception&) {
    // No device of that name: the port stays as the close left it, the stored name unchanged.
  }
}

void ComMidiInModule::followDevices() {
  if (!ComMidiIn || !m_setUp) return;
  if (m_setOpenDepth > 0) { // the port is switching: look again once it is done
    m_followPending = true;
    return;
  }
  ComMidiInDevNames = ComMidiIn->deviceNames();
  ComMidiInDevFound = !ComMidiInDevNames.isEmpty();
  emit devicesChanged();
  followChosenDevice();
}

void ComMidiInModule::followChosenDevice() {
  if (!m_wantOpen || AppClosing()) return;
  QString chosen; // the stored device, when it is present
  if (m_comMidiInDevName && !m_comMidiInDevName->isEmpty()) {
    for (const QString& name : std::as_const(ComMidiInDevNames))
      if (chosen.isEmpty() && name.compare(*m_comMidiInDevName, Qt::CaseInsensitive) == 0)
        chosen = name;
  }
  if (ComMidiInOpened) {
    // The port waits for its own device, which the component reconnects by itself; only the
    // return of the stored device moves it (start-up opened another one in its absence).
    if (!chosen.isEmpty() && chosen != ComMidiIn->ProductName()) ComMidiIn_SelectDevice(chosen);
    return;
  }
  // The port should be open but is not (no device at start-up, or the device refused): open it
  // as start-up does, on the stored device or else on the last one listed.
  if (ComMidiInDevNames.isEmpty()) return;
  try {
    ComMidiIn->setProductName(chosen.isEmpty() ? ComMidiInDevNames.last() : chosen);
  } catch (const std::exception&) {
    return; // the list moved under us: the next change tries again
  }
  ComMidiIn_Open();
}

void ComMidiInModule::showConnection() {
  if (!AppClosing() && ComMidiInOpened && m_shMidiInState) showPortState(ComMidiIn->isConnected());
}

void ComMidiInModule::showPortState(bool live) {
  m_shMidiInState->setHint((live ? uRes::kMidiInOpened : uRes::kMidiInClosed)
      + QStringLiteral("\r(") + ComMidiIn->ProductName() + QStringLiteral(")"));
  fill(m_shMidiInState, live ? indicatorcolors::kLime : indicatorcolors::kRed);
}
