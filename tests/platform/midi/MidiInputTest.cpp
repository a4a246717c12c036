// The MIDI input component against a real JACK server: devices, selection, and what reaches
// the queue from exact bytes sent by another JACK client.
#include "midi/MidiInput.h"

#include "JackMidiReceiver.h"
#include "JackMidiSender.h"
#include "midi/MidiOutput.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

struct Received {
  int status, data1, data2;
  bool operator==(const Received&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Received& r) {
  return out << std::hex << "[" << r.status << " " << r.data1 << " " << std::dec << r.data2 << "]";
}

std::vector<Received> drain(TMidiInput& in) {
  std::vector<Received> events;
  while (auto event = in.GetMidiEvent())
    events.push_back({ event->MidiMessage, event->Data1, event->Data2 });
  return events;
}

// A port opened and started on a fresh sender.
struct OpenPort {
  JackMidiSender keys;
  TMidiInput in { TMidiInput::Backends::JackOnly };
  OpenPort() {
    in.setProductName(keys.deviceName());
    in.Open();
    in.Start();
  }
  // The first deliveries through a new connection can take longer than a JACK cycle under a
  // sanitizer, and JACK then reuses the cycle's buffer under the reader: a marker alone goes
  // through first, so that exact cases start on a connection in its stride.
  void warmUp() {
    for (int i = 0; i < 3 && !roundTrip({}).empty(); ++i) { }
  }
  // Sends the bytes, then a marker note, and returns what arrived before the marker.
  std::vector<Received> roundTrip(const std::vector<Bytes>& messages) {
    for (const Bytes& m : messages)
      keys.send(m);
    keys.send({ 0x9F, 0x7F, 0x7F });
    std::vector<Received> events;
    waitUntil([&] {
      for (const Received& r : drain(in))
        events.push_back(r);
      return !events.empty() && events.back() == Received { 0x9F, 0x7F, 0x7F };
    });
    if (!events.empty() && events.back() == Received { 0x9F, 0x7F, 0x7F })
      events.pop_back();
    else
      events.push_back({ -1, -1, -1 }); // marker never came
    return events;
  }
};

} // namespace

TEST(MidiInput, ListsTheJackPortsOfOtherClientsAndSelectsByExactName) {
  JackMidiSender first, second;
  TMidiInput in(TMidiInput::Backends::JackOnly);
  ASSERT_GE(in.NumDevs(), 2);
  EXPECT_EQ(in.DeviceID(), 0) << "a new component stands on device 0";

  in.setProductName(second.deviceName());
  EXPECT_EQ(in.ProductName(), second.deviceName());
  const int secondId = in.DeviceID();
  in.setDeviceID(0);
  in.setDeviceID(secondId);
  EXPECT_EQ(in.ProductName(), second.deviceName());

  EXPECT_THROW(in.setProductName(second.deviceName().toUpper()), EMidiInput)
      << "selecting by name is exact";
  EXPECT_THROW(in.setDeviceID(in.NumDevs()), EMidiInput);
  EXPECT_THROW(in.setDeviceID(-1), EMidiInput);
  EXPECT_EQ(in.ProductName(), second.deviceName()) << "a failed selection keeps the device";

  in.Open();
  EXPECT_THROW(in.setDeviceID(0), EMidiInput) << "no change of device while the port is open";
  EXPECT_THROW(in.setProductName(first.deviceName()), EMidiInput);
  in.Close();
  in.setProductName(first.deviceName());
}

// The program's input and output on its one client: neither lists a port of that client, and
// the input never stands on one; other clients' ports are listed as usual.
TEST(MidiInput, TheProgramsOwnPortsAreNeitherInputsNorOutputs) {
  const QString client = QStringLiteral("jr-own-ports");
  TMidiInput in(TMidiInput::Backends::JackOnly, client);
  midi::MidiOutput out(midi::MidiOutput::Backends::JackOnly, client);
  ASSERT_EQ(out.jackPortName(), client + ":midi_out");
  JackMidiSender keys;
  JackMidiReceiver pads;
  ASSERT_TRUE(waitUntil([&] {
    return in.deviceNames().contains(keys.deviceName())
        && out.deviceNames().contains(pads.deviceName());
  }));
  for (const QString& name : in.deviceNames() + out.deviceNames())
    EXPECT_FALSE(name.startsWith(client + ":")) << name.toStdString();
  EXPECT_THROW(in.setProductName(client + ":midi_out"), EMidiInput);
  EXPECT_NE(in.ProductName(), client + ":midi_out");
}

TEST(MidiInput, WithoutAServerThereIsNoDeviceAndNothingFails) {
  const QByteArray server = qgetenv("JACK_DEFAULT_SERVER");
  qputenv("JACK_DEFAULT_SERVER", "jr-no-such-server");
  TMidiInput in(TMidiInput::Backends::JackOnly);
  qputenv("JACK_DEFAULT_SERVER", server);

  EXPECT_EQ(in.NumDevs(), 0);
  EXPECT_EQ(in.DeviceID(), -1);
  EXPECT_EQ(in.ProductName(), QString());
  EXPECT_THROW(in.Open(), EMidiInput);
  EXPECT_NO_THROW(in.Start());
  EXPECT_NO_THROW(in.Stop());
  EXPECT_NO_THROW(in.Close());
  EXPECT_EQ(in.MessageCount(), 0);
  EXPECT_EQ(in.GetMidiEvent(), nullptr);
}

TEST(MidiInput, QueuesWhatTheDriverDeliversAsWholeMessages) {
  struct Case {
    const char* what;
    std::vector<Bytes> sent;
    std::vector<Received> queued;
  };
  const Case cases[] = {
    { "note-on", { { 0x90, 0x3C, 100 } }, { { 0x90, 0x3C, 100 } } },
    { "note-off and control change", { { 0x80, 0x3C, 64 }, { 0xB3, 7, 127 } },
        { { 0x80, 0x3C, 64 }, { 0xB3, 7, 127 } } },
    { "program change has one data byte", { { 0xC0, 5 } }, { { 0xC0, 5, 0 } } },
    { "system exclusive arrives as F0 with no data", { { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 } },
        { { 0xF0, 0, 0 } } },
    { "timing clock and active sensing are never stored", { { 0xF8 }, { 0xFE }, { 0xFA } },
        { { 0xFA, 0, 0 } } },
    { "running status inside one delivery", { { 0x90, 0x3C, 100, 0x3E, 90 } },
        { { 0x90, 0x3C, 100 }, { 0x90, 0x3E, 90 } } },
    { "running status across deliveries", { { 0x91, 1, 2 }, { 0x40, 50 } },
        { { 0x91, 1, 2 }, { 0x91, 0x40, 50 } } },
    { "a stray data byte is ignored", { { 0x3C }, { 0x90, 0x3C, 1 } }, { { 0x90, 0x3C, 1 } } },
    { "a truncated message is dropped", { { 0x90, 0x3C }, { 0x92, 0x10, 0x20 } },
        { { 0x92, 0x10, 0x20 } } },
    { "an unterminated system exclusive ends at the next status byte",
        { { 0xF0, 0x01, 0x02 }, { 0x90, 0x3C, 5 } }, { { 0xF0, 0, 0 }, { 0x90, 0x3C, 5 } } },
    { "a clock in the middle of a note", { { 0x90, 0xF8, 0x3C, 100 } }, { { 0x90, 0x3C, 100 } } },
  };
  OpenPort port;
  port.warmUp();
  for (const Case& c : cases)
    EXPECT_EQ(port.roundTrip(c.sent), c.queued) << c.what;
}

TEST(MidiInput, NotifiesOnTheUiThreadOncePerQueuedEvent) {
  OpenPort port;
  QSignalSpy spy(&port.in, &TMidiInput::OnMidiInput);
  port.keys.send({ 0x90, 0x3C, 100, 0x3D, 100, 0x3E, 100 });
  ASSERT_TRUE(waitUntil([&] { return spy.count() == 3; }))
      << "three queued notes, three notifications; got " << spy.count();
  EXPECT_EQ(port.in.MessageCount(), 3);
  EXPECT_EQ(drain(port.in).size(), 3u);
  port.keys.send({ 0x90, 0x40, 1 });
  // Waited for without running the event loop: the notification must still be pending when
  // the queue is emptied.
  QElapsedTimer waited;
  waited.start();
  while (port.in.MessageCount() != 1 && waited.elapsed() < 5000)
    QThread::msleep(2);
  ASSERT_EQ(port.in.MessageCount(), 1);
  drain(port.in);
  QCoreApplication::processEvents();
  EXPECT_EQ(spy.count(), 3) << "a notification finding the queue empty is not raised";
}

// The driver's thread wakes the UI thread through a descriptor, once until the UI thread has
// taken the news: messages that arrive while it is busy cost no further wake-up, and nothing
// else (no timer) wakes it for the port.
TEST(MidiInput, MessagesArrivingWhileTheUiThreadIsBusyWakeItOnce) {
  OpenPort port;
  QSignalSpy spy(&port.in, &TMidiInput::OnMidiInput);
  const quint64 before = port.in.wakeups();
  for (int note = 0; note < 5; ++note) {
    port.keys.send({ 0x90, static_cast<unsigned char>(note), 100 });
    QThread::msleep(15); // each in a cycle of its own
  }
  QThread::msleep(50);
  EXPECT_EQ(port.in.MessageCount(), 5) << "queued while the UI thread slept";
  EXPECT_EQ(port.in.wakeups() - before, 1u) << "one wake-up for the whole burst";
  ASSERT_TRUE(waitUntil([&] { return spy.count() == 5; })) << "notified " << spy.count();
  drain(port.in);

  port.keys.send({ 0x90, 0x40, 1 });
  ASSERT_TRUE(waitUntil([&] { return spy.count() == 6; })) << "the next message wakes it again";
  EXPECT_EQ(port.in.wakeups() - before, 2u);
}

TEST(MidiInput, AFullRingDropsWhatComesNextAndKeepsTheOldest) {
  OpenPort port;
  // Running status packs 300 notes per delivery: 1,500 notes outrun the ring of 1024.
  for (int block = 0; block < 5; ++block) {
    Bytes bytes { 0x90 };
    for (int i = 0; i < 300; ++i) {
      bytes.push_back(static_cast<unsigned char>((block * 300 + i) % 128));
      bytes.push_back(static_cast<unsigned char>(block + 1));
    }
    port.keys.send(bytes);
  }
  ASSERT_TRUE(waitUntil([&] { return port.in.MessageCount() + port.in.droppedCount() >= 1500; }))
      << "stored " << port.in.MessageCount() << ", dropped " << port.in.droppedCount();
  EXPECT_EQ(port.in.MessageCount(), 1024);
  EXPECT_EQ(port.in.droppedCount(), 1500u - 1024u);
  auto first = port.in.GetMidiEvent();
  EXPECT_EQ(first->Data1, 0);
  EXPECT_EQ(first->Data2, 1);
}

TEST(MidiInput, StopAndCloseEmptyTheQueueAndAClosedPortGivesNothing) {
  OpenPort port;
  port.keys.send({ 0x90, 0x3C, 100 });
  ASSERT_TRUE(waitUntil([&] { return port.in.MessageCount() == 1; }));
  port.in.Stop();
  EXPECT_EQ(port.in.MessageCount(), 0);
  port.keys.send({ 0x90, 0x3C, 100 });
  QThread::msleep(50);
  QCoreApplication::processEvents();
  EXPECT_EQ(port.in.MessageCount(), 0) << "a stopped port lets nothing in";
  port.in.Start();
  port.keys.send({ 0x90, 0x3C, 100 });
  ASSERT_TRUE(waitUntil([&] { return port.in.MessageCount() == 1; }));
  port.in.Close();
  EXPECT_EQ(port.in.MessageCount(), 0);
  EXPECT_EQ(port.in.GetMidiEvent(), nullptr);
}

TEST(MidiInput, ASenderThatDisappearsWhileOpenIsHarmless) {
  auto keys = std::make_unique<JackMidiSender>();
  TMidiInput in(TMidiInput::Backends::JackOnly);
  in.setProductName(keys->deviceName());
  in.Open();
  in.Start();
  keys->send({ 0x90, 0x3C, 100 });
  ASSERT_TRUE(waitUntil([&] { return in.MessageCount() == 1; }));
  keys.reset();
  QThread::msleep(50);
  EXPECT_EQ(in.MessageCount(), 1);
  EXPECT_NO_THROW(in.Close());
  EXPECT_THROW(in.Open(), EMidiInput) << "the device is gone: opening it fails";
  EXPECT_FALSE(in.isOpen());
}

TEST(MidiInput, TheListFollowsSendersThatComeAndGoKeepingTheSelection) {
  JackMidiSender first;
  TMidiInput in(TMidiInput::Backends::JackOnly);
  in.setProductName(first.deviceName());
  QSignalSpy changes(&in, &TMidiInput::devicesChanged);

  auto later = std::make_unique<JackMidiSender>();
  const QString laterName = later->deviceName();
  ASSERT_TRUE(waitUntil([&] { return in.deviceNames().contains(laterName); }, 2000))
      << "a sender created after the component is listed";
  EXPECT_GE(changes.count(), 1);
  EXPECT_EQ(in.ProductName(), first.deviceName()) << "the selection stays by name";
  EXPECT_EQ(in.deviceNames().value(in.DeviceID()), first.deviceName());

  later.reset();
  EXPECT_TRUE(waitUntil([&] { return !in.deviceNames().contains(laterName); }, 2000))
      << "a sender that went away leaves the list";
}
