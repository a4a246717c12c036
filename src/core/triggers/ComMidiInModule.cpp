#include "triggers/ComMidiInModule.h"

#include "base/uRes.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

namespace {

constexpr quint32 kSettleMs = 200;

// The hourglass while the devices are read; only where there is a screen to show it on.
struct WaitCursor {
  const bool shown = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  WaitCursor() {
    if (shown) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    if (shown) QGuiApplication::restoreOverrideCursor();
  }
};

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
  disconnect(m_notification);
  TMidiInput* component = ComMidiIn.get();
  m_notification = connect(
      component, &TMidiInput::OnMidiInput, this, [component, handler = std::move(MidiInMidiInput)] {
        if (handler) handler(*component);
      });
}

void ComMidiInModule::ComMidiIn_ListDevices(QStringList& L) {
  WaitCursor hourglass;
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
  if (!AppClosing()) {
    fill(m_shMidiInState, indicatorcolors::kGrey);
    fill(m_shMidiInNote, indicatorcolors::kGrey);
  }
  if (ComMidiInDevFound && ComMidiIn) {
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
        m_shMidiInState->setHint((result ? uRes::kMidiInOpened : uRes::kMidiInClosed)
            + QStringLiteral("\r(") + ComMidiIn->ProductName() + QStringLiteral(")"));
        fill(m_shMidiInState, result ? indicatorcolors::kLime : indicatorcolors::kRed);
      }
    } catch (const std::exception&) {
      // A driver that refuses is shown by the indicator staying grey; nothing is retried.
    }
    ComMidiInOpened = result;
  }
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
