#pragma once
// The MIDI devices the program can use in one direction, as the input and the output both list
// them: the ALSA sequencer's ports (through RtMidi) and then the ports of a running JACK server,
// each under the name the user picks and the settings file keeps. The program's own ports (its
// JACK client's "midi_in" and "midi_out", its sequencer clients' ports) are never among them: an
// input fed by the program's own output would fire every card again on its own pad message.
#include <QString>
#include <string>
#include <vector>

class RtMidi;

namespace midi {

enum class MidiDriver { None, Alsa, Jack };

struct MidiDevice {
  MidiDriver driver = MidiDriver::None;
  QString name; // shown to the user
  std::string portName; // as the driver names the port now
  bool operator==(const MidiDevice&) const = default;
};

// ALSA names a port "Client:Port 20:0"; the numbers change with every plug-in, so the name
// the user picks (and the settings file keeps) leaves them out, as aconnect's names do.
QString alsaUserName(const std::string& portName);

// Whether the port ("client:port" on JACK, "Client:Port 20:0" on ALSA) belongs to a client
// named `client`, or on ALSA to one of the helper clients named after it ("Jinglerack watch").
bool isJackPortOf(const std::string& portName, const std::string& client);
bool isAlsaPortOf(const std::string& portName, const std::string& client);

// The ALSA ports RtMidi offers (null: no sequencer), then the given JACK ports, without those
// of the program's own clients: `ownAlsaClient` on the sequencer, `ownJackClient` on JACK (the
// name the server gave the program's client; empty without one).
std::vector<MidiDevice> listMidiDevices(RtMidi* alsa, const std::string& ownAlsaClient,
    const std::vector<std::string>& jackPorts, const std::string& ownJackClient);

} // namespace midi
