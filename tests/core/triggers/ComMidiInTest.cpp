// The MIDI port module on a JACK server with test senders as devices: listing, opening and
// closing with the state indicator, switching device, the start-up choice of device, and the
// chosen device followed as it comes and goes.
#include "JackMidiSender.h"
#include "PrivateJackServer.h"
#include "base/uRes.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "triggers/ComMidiInModule.h"
#include "triggers/TriggerDispatch.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Holds what the module is bound to: two indicators it colours, a closing flag it reads through a
// callback, and the name it stores; tests read savedName back to see what the module chose to
// keep.
struct Port {
  Indicator shMidiInState, shMidiInNote;
  bool closing = false;
  QString savedName;
  int notifications = 0;
  ComMidiInModule module { TMidiInput::Backends::JackOnly };

  Port() {
    module.bindWindow(&shMidiInState, &shMidiInNote, [this] { return closing; });
    module.bindSettings(&savedName);
  }
  void setup() {
    // The callback runs when input arrives: it counts the call, then calls GetMidiEvent until it
    // yields nothing, so every queued event is read within that one call.
    module.ComMidiIn_Setup([this](TMidiInput& sender) {
      ++notifications;
      while (sender.GetMidiEvent()) { }
    });
  }
  // Builds the hint the state indicator is expected to show: state, carriage return, device in
  // parentheses; state "S" with device "D" gives "S\r(D)".
  QString hint(const QString& state, const QString& device) const {
    return state + QStringLiteral("\r(") + device + QStringLiteral(")");
  }
};

} // namespace

// Setup alone lists the devices and leaves the indicator grey with no hint; only ComMidiIn_Open
// turns it lime, and ComMidiIn_Close returns false, matching ComMidiInOpened, and turns it red.
TEST(ComMidiIn, ListsTheDevicesAndOpensOnTheLastOneListed) {
  JackMidiSender first, second;
  Port port;
  port.setup();
  EXPECT_TRUE(port.module.ComMidiInDevNames.contains(first.deviceName()));
  EXPECT_TRUE(port.module.ComMidiInDevNames.contains(second.deviceName()));
  EXPECT_TRUE(port.module.ComMidiInDevFound);
  // Both senders exist, so NumDevs() is at least 2 and the expected ID is the last index.
  EXPECT_EQ(port.module.ComMidiIn->DeviceID(), port.module.ComMidiIn->NumDevs() - 1)
      << "the listing leaves the component on the last device";
  EXPECT_EQ(port.shMidiInState.color(), indicatorcolors::kGrey);
  EXPECT_EQ(port.shMidiInState.hint(), QString());

  EXPECT_TRUE(port.module.ComMidiIn_Open());
  EXPECT_TRUE(port.module.ComMidiInOpened);
  EXPECT_EQ(port.shMidiInState.color(), indicatorcolors::kLime);
  EXPECT_EQ(port.shMidiInState.hint(),
      port.hint(uRes::kMidiInOpened, port.module.ComMidiInDevNames.last()));
  EXPECT_EQ(port.shMidiInNote.color(), indicatorcolors::kGrey);

  EXPECT_FALSE(port.module.ComMidiIn_Close());
  EXPECT_FALSE(port.module.ComMidiInOpened);
  EXPECT_EQ(port.shMidiInState.color(), indicatorcolors::kRed);
  EXPECT_EQ(port.shMidiInState.hint(),
      port.hint(uRes::kMidiInClosed, port.module.ComMidiInDevNames.last()));
}

// The saved name is matched against the listed devices and selected before opening, so Open
// connects to it rather than to the last device listed.
TEST(ComMidiIn, AtStartUpTheSavedDeviceIsOpenedAndItsNotesArrive) {
  JackMidiSender chosen, other;
  Port port;
  port.savedName = chosen.deviceName().toUpper(); // letter case does not matter
  port.setup();
  port.module.ComMidiIn_SelectSavedDevice();
  ASSERT_TRUE(port.module.ComMidiIn_Open());
  EXPECT_EQ(port.module.ComMidiIn->ProductName(), chosen.deviceName());

  // Note-on on channel 1 (0x90), note 60 (0x3C), velocity 100.
  chosen.send({ 0x90, 0x3C, 100 });
  EXPECT_TRUE(waitUntil([&] { return port.notifications > 0; }))
      << "a note from the saved device reaches the window";
}

// ComMidiIn_SelectDevice stores the name only when the device is listed, and reopens only when the
// port was already open.
TEST(ComMidiIn, SwitchingDeviceReopensAnOpenPortAndLeavesAClosedOneClosed) {
  JackMidiSender first, second;
  Port port;
  port.setup();
  port.module.ComMidiIn->setProductName(first.deviceName());
  ASSERT_TRUE(port.module.ComMidiIn_Open());

  port.module.ComMidiIn_SelectDevice(second.deviceName());
  EXPECT_TRUE(port.module.ComMidiInOpened);
  EXPECT_EQ(port.module.ComMidiIn->ProductName(), second.deviceName());
  EXPECT_EQ(port.savedName, second.deviceName());
  EXPECT_EQ(port.shMidiInState.hint(), port.hint(uRes::kMidiInOpened, second.deviceName()));
  second.send({ 0x90, 0x3C, 100 });
  EXPECT_TRUE(waitUntil([&] { return port.notifications > 0; }));

  // An unknown name closes the open port and turns the indicator red, while the stored name stays
  // as it was.
  port.module.ComMidiIn_SelectDevice(QStringLiteral("no such device"));
  EXPECT_FALSE(port.module.ComMidiInOpened) << "an unknown name leaves the port closed";
  EXPECT_EQ(port.shMidiInState.color(), indicatorcolors::kRed);
  EXPECT_EQ(port.savedName, second.deviceName()) << "the stored name is unchanged";

  port.module.ComMidiIn_SelectDevice(first.deviceName());
  EXPECT_FALSE(port.module.ComMidiInOpened) << "a closed port is not opened by a new device";
  EXPECT_EQ(port.module.ComMidiIn->ProductName(), first.deviceName());
  EXPECT_EQ(port.savedName, first.deviceName());
}

TEST(ComMidiIn, WithoutAnyDeviceTheIndicatorsStayGreyAndNothingHappens) {
  // JACK_DEFAULT_SERVER names a server that does not exist only while Port is built, so the module
  // finds no server; the old value is put back at once so later tests reach the real one.
  const QByteArray server = qgetenv("JACK_DEFAULT_SERVER");
  qputenv("JACK_DEFAULT_SERVER", "jr-no-such-server");
  Port port;
  qputenv("JACK_DEFAULT_SERVER", server);
  port.savedName = QStringLiteral("Some keyboard");
  // Set green beforehand, so the grey checked below shows that setup with no device resets it.
  port.shMidiInNote.setColor(indicatorcolors::kGreen);
  port.setup();
  EXPECT_TRUE(port.module.ComMidiInDevNames.isEmpty());
  EXPECT_FALSE(port.module.ComMidiInDevFound);
  EXPECT_FALSE(port.module.ComMidiIn_Open());
  EXPECT_EQ(port.shMidiInState.color(), indicatorcolors::kGrey);
  EXPECT_EQ(port.shMidiInNote.color(), indicatorcolors::kGrey);
  EXPECT_EQ(port.shMidiInState.hint(), QString());
  port.module.ComMidiIn_SelectDevice(QStringLiteral("Some keyboard"));
  EXPECT_FALSE(port.module.ComMidiInOpened);
  EXPECT_EQ(port.savedName, QStringLiteral("Some keyboard"));
}

// The closing callback returns true throughout; the indicators end as they started, grey with no
// hint, after an open and the module's destruction at the end of the block.
TEST(ComMidiIn, ShutDownClosesThePortWithoutTouchingTheWindow) {
  JackMidiSender keys;
  Indicator shMidiInState, shMidiInNote;
  {
    ComMidiInModule module(TMidiInput::Backends::JackOnly);
    module.bindWindow(&shMidiInState, &shMidiInNote, [] { return true; });
    module.ComMidiIn_Setup({});
    module.ComMidiIn->setProductName(keys.deviceName());
    ASSERT_TRUE(module.ComMidiIn_Open());
  }
  EXPECT_EQ(shMidiInState.color(), indicatorcolors::kGrey);
  EXPECT_EQ(shMidiInState.hint(), QString());
}

TEST(ComMidiIn, WaitWithMessagesHandlesEventsWhileItWaits) {
  bool handled = false;
  QTimer::singleShot(0, [&] { handled = true; });
  // The zero-delay single shot runs only if WaitWithMessages handles queued events during its 50
  // ms wait.
  WaitWithMessages(50, true);
  EXPECT_TRUE(handled);
}

// The sender is destroyed and created again under one fixed name, so the saved name "<name>:out"
// matches each new instance; the pid keeps that name apart from other running tests.
TEST(ComMidiIn, TheChosenDeviceIsFollowedWhileItComesAndGoesAndTheServerRestarts) {
  PrivateJackServer server;
  const JackMidiSender::ClientName keysName { "jr-test-chosen-"
    + std::to_string(QCoreApplication::applicationPid()) };
  Port port;
  port.savedName = QString::fromStdString(keysName.name + ":out");
  // A card that note 60 on channel 1 fires, through the program's own dispatch.
  CardSet cards;
  cardwall::Card* card = cards.lstCards.append();
  card->setItemText(ctiAudioFileName, QStringLiteral("jingle.wav"));
  card->setItemInt(ctiTrigEventMidiChannel, 1);
  card->setItemInt(ctiTrigEventMidiNote, 60);
  Indicator lblMidiInNote;
  QStringList played;
  // The play callback records the file name, so a fire is seen without any audio output.
  TriggerDispatch dispatch(
      cards, [&](const QString& file) { played << file; }, [] {}, port.shMidiInNote, lblMidiInNote,
      [] { return false; });
  port.module.ComMidiIn_Setup([&](TMidiInput& sender) { dispatch.MidiInMidiInput(sender); });
  port.module.ComMidiIn_SelectSavedDevice();
  port.module.ComMidiIn_Open();
  // Open fails with no device at start-up, yet the saved name stays selected and is connected to
  // once a device with that name appears.
  ASSERT_FALSE(port.module.ComMidiInOpened) << "no device at start-up";

  const auto lime = [&] { return port.shMidiInState.color() == indicatorcolors::kLime; };
  const auto red = [&] { return port.shMidiInState.color() == indicatorcolors::kRed; };
  std::unique_ptr<JackMidiSender> keys;
  // Waits for lime, checks the hint names the saved device, then sends note 60 on channel 1 and
  // expects exactly the one card's file played.
  const auto firesTheCard = [&](const char* when) {
    ASSERT_TRUE(waitUntil(lime)) << when << ": the port is connected again";
    EXPECT_EQ(port.shMidiInState.hint(), port.hint(uRes::kMidiInOpened, port.savedName)) << when;
    played.clear();
    keys->send({ 0x90, 60, 100 });
    EXPECT_TRUE(waitUntil([&] { return !played.isEmpty(); })) << when << ": a note-on fires";
    EXPECT_EQ(played, QStringList { QStringLiteral("jingle.wav") }) << when;
  };

  keys = std::make_unique<JackMidiSender>(keysName);
  firesTheCard("the chosen device plugged in after start-up");

  // Destroying the sender removes its port; the module notices and shows the closed state with the
  // same device name.
  keys.reset();
  ASSERT_TRUE(waitUntil(red)) << "the device went away: the indicator says the port is closed";
  EXPECT_EQ(port.shMidiInState.hint(), port.hint(uRes::kMidiInClosed, port.savedName));
  keys = std::make_unique<JackMidiSender>(keysName);
  firesTheCard("the device came back");

  keys.reset(); // first: RtMidi's sender cannot be closed once its server is gone
  ASSERT_TRUE(waitUntil(red));
  server.stop();
  // Only then the sender's client: libjack would clean up the stopped server's clients itself.
  ASSERT_TRUE(waitUntil([&] { return !port.module.ComMidiIn->hasJackClient(); }));
  EXPECT_TRUE(red());
  ASSERT_TRUE(server.start());
  keys = std::make_unique<JackMidiSender>(keysName);
  firesTheCard("the server restarted");
}
