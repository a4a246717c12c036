// The program's one JACK client, shared by the audio output and the MIDI input, against real
// JACK servers: the order of the two in each cycle, and a server's stop and return.
#include "jack/JackClient.h"

#include "JackGraph.h"
#include "JackMidiSender.h"
#include "PrivateJackServer.h"
#include "audio/outputs/jack/JackOutput.h"
#include "midi/JackMidiClient.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <jack/jack.h>

namespace {

QString uniqueName(const char* role) {
  static int serial = 0;
  return QStringLiteral("jr-%1-%2-%3")
      .arg(QLatin1String(role))
      .arg(QCoreApplication::applicationPid())
      .arg(++serial);
}

AudioOutputOptions jackOutputNamed(const QString& name) {
  AudioOutputOptions options;
  options.backend = AudioOutputOptions::Backend::Jack;
  options.clientName = name;
  options.connectOutputs = false;
  return options;
}

QStringList programPorts(const QString& name) {
  return { name + ":midi_in", name + ":out_1", name + ":out_2" };
}

// The cycle in which a note-on arrived, and the cycle of the first render that knew of it.
struct NoteCycles {
  std::shared_ptr<jack::JackClient> client;
  std::atomic<std::int64_t> noteCycle { -1 };
  std::atomic<std::int64_t> renderCycle { -1 };
};

// Runs on the audio thread: no locks, no allocation.
void noteArrived(const unsigned char* bytes, std::size_t count, unsigned int, void* context) {
  auto* cycles = static_cast<NoteCycles*>(context);
  if (count == 3 && (bytes[0] & 0xF0) == 0x90 && cycles->noteCycle.load() < 0)
    cycles->noteCycle.store(cycles->client->cycleStartFrame());
}

void ignore(const unsigned char*, std::size_t, unsigned int, void*) {
}

class NoteWatcher final : public AudioRenderer {
 public:
  explicit NoteWatcher(NoteCycles& cycles) : m_cycles(cycles) { }
  // Runs on the audio thread: no locks, no allocation.
  void render(float* out, unsigned int frames) override {
    std::fill(out, out + 2 * frames, 0.0f);
    if (m_cycles.noteCycle.load() >= 0 && m_cycles.renderCycle.load() < 0)
      m_cycles.renderCycle.store(m_cycles.client->cycleStartFrame());
  }

 private:
  NoteCycles& m_cycles;
};

class Silence final : public AudioRenderer {
 public:
  // Runs on the audio thread: no locks, no allocation.
  void render(float* out, unsigned int frames) override { std::fill(out, out + 2 * frames, 0.0f); }
};

} // namespace

TEST(JackClient, TheMidiInputIsReadBeforeTheRenderOfTheSameCycle) {
  const QString name = uniqueName("order");
  NoteCycles cycles;
  cycles.client = jack::JackClient::acquire(name);
  ASSERT_TRUE(cycles.client) << "no JACK server";
  midi::JackMidiClient midiIn(name, &noteArrived, &cycles, {});
  JackOutput output(jackOutputNamed(name));
  NoteWatcher watcher(cycles);
  QString why;
  ASSERT_TRUE(output.start(watcher, &why)) << why.toStdString();
  EXPECT_EQ(output.clientName(), cycles.client->name()) << "the output joined the same client";
  EXPECT_EQ(jackgraph::portsOf(name), programPorts(name));

  JackMidiSender keys;
  ASSERT_TRUE(midiIn.port().connectFrom(keys.deviceName().toStdString()));
  midiIn.port().setDelivering(true);
  for (int note = 0; note < 8; ++note) {
    cycles.renderCycle = -1;
    cycles.noteCycle = -1;
    keys.send({ 0x90, static_cast<unsigned char>(60 + note), 100 });
    ASSERT_TRUE(waitUntil([&] { return cycles.renderCycle.load() >= 0; })) << "note " << note;
    EXPECT_EQ(cycles.renderCycle.load(), cycles.noteCycle.load())
        << "note " << note << ": the render of the cycle that carried it did not know of it";
  }
  midiIn.port().setDelivering(false);
}

// libjack frees every dead client of the process when one joins a server: the dead client must
// be closed once, before, whichever user lets go of it first, and the users come back on one
// client under the asked name.
TEST(JackClient, AfterAServerRestartBothUsersComeBackOnOneClient) {
  PrivateJackServer server;
  struct Case {
    const char* what;
    bool midiLetsGoFirst;
  };
  const Case cases[] = {
    { "the MIDI input lets go first, the output still holds the dead client", true },
    { "the output lets go first, the MIDI input still holds the dead client", false },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = uniqueName("restart");
    midi::JackMidiClient midiIn(name, &ignore, nullptr, {});
    JackOutput output(jackOutputNamed(name));
    Silence silence;
    ASSERT_TRUE(output.start(silence, nullptr));
    ASSERT_EQ(jackgraph::portsOf(name), programPorts(name));

    server.stop();
    ASSERT_TRUE(waitUntil([&] { return !output.alive() && !midiIn.hasServer(); }))
        << "both users see the server gone";
    EXPECT_FALSE(output.deathReason().isEmpty());
    if (c.midiLetsGoFirst) {
      midiIn.poll();
      EXPECT_FALSE(midiIn.hasClient());
      ASSERT_TRUE(server.start());
      ASSERT_TRUE(waitUntil([&] {
        midiIn.poll();
        return midiIn.hasServer();
      })) << "the MIDI input joins the returning server";
      output.stop();
      ASSERT_TRUE(output.start(silence, nullptr)) << "the output joins the MIDI input's client";
    } else {
      output.stop();
      ASSERT_TRUE(server.start());
      ASSERT_TRUE(output.start(silence, nullptr));
      ASSERT_TRUE(waitUntil([&] {
        midiIn.poll();
        return midiIn.hasServer();
      })) << "the MIDI input joins the output's client";
    }
    EXPECT_TRUE(output.alive());
    EXPECT_EQ(jackgraph::portsOf(name), programPorts(name));
    EXPECT_EQ(jackgraph::clients().filter(name), QStringList { name }) << "one client, no copy";
  }
}

// Outputs kept connected to the system's playback ports are connected again whenever playback
// ports appear (a session manager that starts after the program, a sound card plugged in), not
// when other ports come: outputs the user disconnected stay so until then.
TEST(JackClient, OutputsFollowPlaybackPortsThatAppear) {
  PrivateJackServer server;
  const QString name = uniqueName("follow");
  const std::shared_ptr<jack::JackClient> client = jack::JackClient::acquire(name);
  ASSERT_TRUE(client);
  jack_port_t* left = client->registerPort("out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
  jack_port_t* right = client->registerPort("out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
  client->keepConnectedToPlayback(left, right);
  const QString out1 = name + ":out_1";
  const QStringList playback1 { QStringLiteral("system:playback_1") };
  // The connection is made on the client's worker thread, which libjack may keep a moment.
  EXPECT_TRUE(waitUntil([&] { return jackgraph::connectionsOf(out1) == playback1; }))
      << "connected at once";

  client->disconnectPorts(out1.toStdString(), "system:playback_1");
  jack_status_t status {};
  jack_client_t* other = jack_client_open("jr-test-other", JackNoStartServer, &status);
  ASSERT_TRUE(other);
  jack_activate(other); // the ports of a client that is not active are not announced
  jack_port_register(other, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  QThread::msleep(300);
  EXPECT_TRUE(jackgraph::connectionsOf(out1).isEmpty()) << "another kind of port came";

  // A port that says it is a physical playback port, as a sound card's do.
  jack_port_register(
      other, "playback", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical, 0);
  EXPECT_TRUE(waitUntil([&] { return jackgraph::connectionsOf(out1) == playback1; }))
      << "connected again when a playback port appeared";
  jack_client_close(other);
}
