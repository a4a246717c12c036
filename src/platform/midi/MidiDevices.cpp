/*
 * Builds the list of MIDI devices: ALSA port names read through RtMidi, then the JACK port names
 * given by the caller. Ports of the program's own clients are dropped by prefix tests on the
 * client name. ALSA names are shown without their changing address.
 */
#include "midi/MidiDevices.h"

#include <QRegularExpression>
#include <rtmidi/RtMidi.h>

namespace midi {

QString alsaUserName(const std::string& portName) {
  // Example: "Pad:Pad MIDI 1 20:0" becomes "Pad:Pad MIDI 1"; only a final " digits:digits" is
  // removed.
  static const QRegularExpression address(QStringLiteral(" \\d+:\\d+$"));
  return QString::fromStdString(portName).remove(address);
}

// Example: client "jr" matches "jr:midi_in" but not "jr2:midi_in" or a bare "jr". An empty client
// matches nothing.
bool isJackPortOf(const std::string& portName, const std::string& client) {
  // JACK client names hold no colon: the first one ends the client's part.
  return !client.empty() && portName.size() > client.size()
      && portName.compare(0, client.size(), client) == 0 && portName[client.size()] == ':';
}

bool isAlsaPortOf(const std::string& portName, const std::string& client) {
  if (client.empty() || portName.compare(0, client.size(), client) != 0) return false;
  const std::string rest = portName.substr(client.size());
  // rfind(x, 0) == 0 tests for a prefix. Client "App" matches "App:Out 128:0" and "App watch:In
  // 129:0" but not "Apple:Out 20:0".
  return rest.rfind(":", 0) == 0 || rest.rfind(" watch", 0) == 0;
}

std::vector<MidiDevice> listMidiDevices(RtMidi* alsa, const std::string& ownAlsaClient,
    const std::vector<std::string>& jackPorts, const std::string& ownJackClient) {
  std::vector<MidiDevice> devices;
  if (alsa) {
    const unsigned int count = alsa->getPortCount();
    for (unsigned int i = 0; i < count; ++i) {
      const std::string portName = alsa->getPortName(i);
      // Empty names are skipped, since there is nothing to show or open.
      if (!portName.empty() && !isAlsaPortOf(portName, ownAlsaClient))
        devices.push_back({ MidiDriver::Alsa, alsaUserName(portName), portName });
    }
  }
  for (const std::string& portName : jackPorts)
    if (!isJackPortOf(portName, ownJackClient))
      devices.push_back({ MidiDriver::Jack, QString::fromStdString(portName), portName });
  return devices;
}

} // namespace midi
