// The options dialog over the real MIDI port module, with JACK test senders as devices.
#include "JackMidiReceiver.h"
#include "JackMidiSender.h"
#include "PrivateJackServer.h"
#include "base/uRes.h"
#include "options/TfmOptions.h"
#include "show/Show.h"
#include "triggers/ComMidiInModule.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Groups what the dialog is built over: two indicators, the stored device name and a JACK-only
// MIDI input module bound to them. Device changes made through the dialog can then be read back
// from savedName and the indicators. The dialog is declared last, so it is destroyed before the
// module and the name it was built with.
struct Options {
  Indicator shMidiInState, shMidiInNote;
  QString savedName;
  ComMidiInModule module { TMidiInput::Backends::JackOnly };
  std::unique_ptr<TfmOptions> dialog;

  // An empty stored name is what the first case treats as a first run. Setup runs here, before any
  // dialog exists, so a test can read the port's device before open() and compare it afterwards.
  explicit Options(const QString& stored = {}) : savedName(stored) {
    module.bindWindow(&shMidiInState, &shMidiInNote, [] { return false; });
    module.bindSettings(&savedName);
    module.ComMidiIn_Setup({});
  }
  // Replaces any earlier dialog. entries() and selected() read this dialog, so they need open() to
  // have run first. Params_Get is the step after which the tests expect the list filled and the
  // stored name selected.
  TfmOptions& open() {
    dialog = std::make_unique<TfmOptions>(nullptr, module, savedName);
    dialog->Params_Get();
    return *dialog;
  }
  // Copies the items in list order, so the result compares directly with the module's
  // ComMidiInDevNames.
  QStringList entries() const {
    QStringList list;
    for (int i = 0; i < dialog->edComMidiInDevName->count(); ++i)
      list << dialog->edComMidiInDevName->itemText(i);
    return list;
  }
  QString selected() const { return dialog->edComMidiInDevName->currentText(); }
};

} // namespace

// Each case builds fresh Options, so nothing carries over between cases. portDevice is read before
// open(), which lets the last check show that filling the dialog left the port as it was.
TEST(OptionsDialog, ListsTheDevicesAndSelectsTheStoredOneWithoutSwitchingThePort) {
  JackMidiSender first, second;
  struct Case {
    const char* what;
    QString stored;
    QString selected;
    QString storedAfter;
  };
  // The first case's expectations stay empty because the first device's name depends on the JACK
  // graph. The checks below substitute ComMidiInDevNames.value(0) whenever stored is empty. In the
  // second case a lowercased name selects the entry in its listed case, while savedName keeps the
  // lowercase text.
  const Case cases[] = {
    { "first run: the first entry, which becomes the stored name", {}, QString(),
        QString() }, // filled below: the first device listed
    { "a name in another letter case", second.deviceName().toLower(), second.deviceName(),
        second.deviceName().toLower() },
    { "a device that is gone: nothing selected", "Gone keyboard", QString(), "Gone keyboard" },
  };
  for (const Case& c : cases) {
    Options options(c.stored);
    const QString portDevice = options.module.ComMidiIn->ProductName();
    options.open();
    EXPECT_EQ(options.entries(), options.module.ComMidiInDevNames) << c.what;
    // value(0) gives an empty string rather than failing when the list is empty.
    const QString first = options.module.ComMidiInDevNames.value(0);
    EXPECT_EQ(options.selected(), c.stored.isEmpty() ? first : c.selected) << c.what;
    EXPECT_EQ(options.savedName, c.stored.isEmpty() ? first : c.storedAfter) << c.what;
    EXPECT_EQ(options.module.ComMidiIn->ProductName(), portDevice)
        << c.what << ": filling the dialog never switches the port";
  }
}

TEST(OptionsDialog, WithoutDeviceShowsTheSingleNoDeviceEntry) {
  // The server name is switched only while Options is constructed, which is when the module is set
  // up, and is put back before the dialog opens.
  const QByteArray server = qgetenv("JACK_DEFAULT_SERVER");
  qputenv("JACK_DEFAULT_SERVER", "jr-no-such-server");
  Options options(QStringLiteral("Old keyboard"));
  qputenv("JACK_DEFAULT_SERVER", server);
  options.open();
  // With no device the list holds only the no-device entry, and the stored name survives: an
  // absent device does not erase the user's choice.
  EXPECT_EQ(options.entries(), QStringList { uRes::kNoMidiInDevice });
  EXPECT_EQ(options.selected(), uRes::kNoMidiInDevice);
  EXPECT_EQ(options.savedName, QStringLiteral("Old keyboard"));
}

TEST(OptionsDialog, ChoosingADeviceSwitchesAnOpenPortAtOnce) {
  JackMidiSender first, second;
  Options options(first.deviceName());
  // The saved device is selected and the port opened before the dialog, so the pick below acts on
  // an open port.
  options.module.ComMidiIn_SelectSavedDevice();
  ASSERT_TRUE(options.module.ComMidiIn_Open());
  TfmOptions& dialog = options.open();
  ASSERT_EQ(options.selected(), first.deviceName());

  const int target = options.entries().indexOf(second.deviceName());
  // The checks that follow run with no event loop in between, so the switch, the lime indicator
  // and the stored name all happen inside the index change.
  dialog.edComMidiInDevName->setCurrentIndex(target); // as the user's pick does
  EXPECT_EQ(options.module.ComMidiIn->ProductName(), second.deviceName());
  EXPECT_TRUE(options.module.ComMidiInOpened);
  EXPECT_EQ(options.shMidiInState.color(), indicatorcolors::kLime);
  EXPECT_EQ(options.savedName, second.deviceName());

  // The zero-delay timer fires only once exec() runs its own loop, so Cancel is clicked on the
  // shown dialog and exec() then returns.
  QTimer::singleShot(0, [&] { QTest::mouseClick(dialog.btnCancel, Qt::LeftButton); });
  dialog.exec();
  EXPECT_EQ(options.module.ComMidiIn->ProductName(), second.deviceName())
      << "\"Annuler\" undoes nothing";
}

// Here the port is never opened: the pick switches the port's device and the stored name, but the
// port stays closed and the indicator grey.
TEST(OptionsDialog, ChoosingADeviceWhilePortIsClosedOnlyStoresIt) {
  JackMidiSender first, second;
  Options options(first.deviceName());
  TfmOptions& dialog = options.open();
  dialog.show();
  dialog.edComMidiInDevName->setFocus();
  // Stepping with the arrow keys switches at each step.
  const int from = dialog.edComMidiInDevName->currentIndex();
  // Down from the first entry and up from any other always lands on a different entry, since the
  // two senders give at least two.
  QTest::keyClick(dialog.edComMidiInDevName, from == 0 ? Qt::Key_Down : Qt::Key_Up);
  const QString picked = options.selected();
  EXPECT_NE(picked, first.deviceName());
  EXPECT_EQ(options.savedName, picked);
  EXPECT_EQ(options.module.ComMidiIn->ProductName(), picked);
  EXPECT_FALSE(options.module.ComMidiInOpened);
  EXPECT_EQ(options.shMidiInState.color(), indicatorcolors::kGrey);
}

// The timer's lambda runs inside the modal loop of ActAppOptionsExecute. An ASSERT there only
// leaves the lambda, so seen stays false and the check after the call catches a dialog that never
// showed.
TEST(OptionsDialog, CommandShowsTheDialogLaidOutAsDesigned) {
  Options options;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<TfmOptions*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seen = true;
    EXPECT_EQ(dialog->windowTitle(), uRes::kOptionsCaption);
    EXPECT_EQ(dialog->size(), QSize(465, 282));
    EXPECT_EQ(dialog->AdvPageControl1->tabText(0), uRes::kOptionsTabMidi);
    EXPECT_EQ(dialog->AdvPageControl1->tabText(1), uRes::kOptionsTabSerial);
    EXPECT_EQ(dialog->AdvPageControl1->currentWidget(), dialog->tbComMidi);
    EXPECT_FALSE(dialog->edComMidiInDevName->isEditable());
    EXPECT_FALSE(dialog->btnOK->isDefault());
    // Escape and Return are sent before OK is clicked; the dialog still being visible shows that
    // neither key closes it.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible()) << "Enter and Escape press no button";
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  });
  TfmOptions::ActAppOptionsExecute(nullptr, options.module, options.savedName);
  EXPECT_TRUE(seen);
}

// A private server keeps other software's devices out of the list. The process id makes the client
// name differ between test processes, and the stored name is that client name with ":out", the
// form the sender's device takes.
TEST(OptionsDialog, TheListFollowsTheDevicesWhileOpenKeepingTheSelectionByName) {
  PrivateJackServer server; // no other device than the test's own
  const JackMidiSender::ClientName keysName { "jr-test-options-"
    + std::to_string(QCoreApplication::applicationPid()) };
  const QString stored = QString::fromStdString(keysName.name + ":out");
  Options options(stored);
  options.open();
  ASSERT_EQ(options.entries(), QStringList { uRes::kNoMidiInDevice });

  auto keys = std::make_unique<JackMidiSender>(keysName);
  // waitUntil polls while events run, so the list must refresh itself while the dialog stays open.
  ASSERT_TRUE(waitUntil([&] { return options.entries() == QStringList { stored }; }))
      << "a device plugged in while the dialog is open appears";
  EXPECT_EQ(options.selected(), stored) << "the stored device is selected when it comes";

  JackMidiSender other;
  ASSERT_TRUE(waitUntil([&] { return options.entries().contains(other.deviceName()); }));
  EXPECT_EQ(options.selected(), stored) << "the selection stays on its name";

  keys.reset();
  ASSERT_TRUE(waitUntil([&] { return options.entries() == QStringList { other.deviceName() }; }));
  // The stored name is kept and the port stays closed, so the device vanishing leaves the setting
  // unchanged.
  EXPECT_EQ(options.dialog->edComMidiInDevName->currentIndex(), -1)
      << "the chosen device is gone: nothing selected, and nothing switched";
  EXPECT_EQ(options.savedName, stored);
  EXPECT_FALSE(options.module.ComMidiInOpened);
}

// bindLoudness takes the target to edit and a callback run on each change. Tracing it: checking
// gives −16 (1 call), index 0 gives −23 (2), unchecking gives nullopt (3), hence applied is 3. The
// items run from −23 to −14, so index 0 is −23.
TEST(OptionsDialog, LevellingIsOffUntilCheckedAndTheTargetCountsTheMomentItIsChosen) {
  Options options;
  TfmOptions& dialog = options.open();
  std::optional<int> target;
  int applied = 0;
  dialog.bindLoudness({ &target, [&] { ++applied; } });
  EXPECT_EQ(dialog.cbLevelling->text(), uRes::kOptionsLevelling);
  EXPECT_FALSE(dialog.cbLevelling->isChecked());
  EXPECT_FALSE(dialog.edLoudnessTarget->isEnabled()) << "a target offered while levelling is off";
  QStringList items;
  for (int i = 0; i < dialog.edLoudnessTarget->count(); ++i)
    items << dialog.edLoudnessTarget->itemText(i);
  EXPECT_EQ(
      items, QStringList({ "\u221223 LUFS", "\u221218 LUFS", "\u221216 LUFS", "\u221214 LUFS" }));

  dialog.cbLevelling->click();
  EXPECT_EQ(target, -16) << "checking the box sets the target shown";
  dialog.edLoudnessTarget->setCurrentIndex(0);
  EXPECT_EQ(target, -23);
  dialog.cbLevelling->click();
  EXPECT_EQ(target, std::nullopt) << "unchecking turns levelling off";
  EXPECT_EQ(applied, 3) << "each choice takes effect at once";

  // Opened again on a stored target: shown, and nothing applied by the showing.
  Options again;
  // Binding to a stored −14 checks the box and selects −14 without calling the callback, which is
  // why applied stays at 3.
  TfmOptions& second = again.open();
  std::optional<int> stored = -14;
  second.bindLoudness({ &stored, [&] { ++applied; } });
  EXPECT_TRUE(second.cbLevelling->isChecked());
  EXPECT_EQ(second.edLoudnessTarget->currentData().toInt(), -14);
  EXPECT_EQ(applied, 3);
}

// Annuler takes back the levelling heard while choosing; OK keeps it.
TEST(OptionsDialog, AnnulerRestoresTheLevellingAsItWas) {
  // Every case changes the target from its value at open, which the ASSERT below confirms. For
  // example, −14 with index 0 chosen becomes −23: Cancel returns it to −14, while OK keeps −23.
  const struct {
    const char* what;
    std::optional<int> atOpen;
    std::function<void(TfmOptions&)> choose;
  } cases[] = {
    { "another target", -14, [](TfmOptions& d) { d.edLoudnessTarget->setCurrentIndex(0); } },
    { "levelling turned off", -18, [](TfmOptions& d) { d.cbLevelling->click(); } },
    { "levelling turned on", std::nullopt, [](TfmOptions& d) { d.cbLevelling->click(); } },
  };
  for (const auto& c : cases) {
    // Runs each case once per button through a pointer to member, with fresh Options each time so
    // the runs share nothing.
    for (QPushButton* TfmOptions::*button : { &TfmOptions::btnCancel, &TfmOptions::btnOK }) {
      const bool cancel = button == &TfmOptions::btnCancel;
      Options options;
      TfmOptions& dialog = options.open();
      std::optional<int> target = c.atOpen;
      std::optional<int> applied = c.atOpen;
      dialog.bindLoudness({ &target, [&] { applied = target; } });
      c.choose(dialog);
      ASSERT_NE(target, c.atOpen) << c.what;
      const std::optional<int> chosen = target;
      (dialog.*button)->click();
      EXPECT_EQ(target, cancel ? c.atOpen : chosen) << c.what << (cancel ? ", Annuler" : ", OK");
      // applied only changes through the callback, so after Annuler this also shows that the
      // restore was sent to the player.
      EXPECT_EQ(applied, target) << c.what << ": the player does not follow the setting";
    }
  }
}

// A private server with one receiver; the Show has no audio backend and its client name carries
// the process id. Its MIDI output must see the receiver before the dialog is bound to the Show.
TEST(OptionsDialog, TheMidiOutputListAndTheColourTablesSwitchAtOnceAndAreKept) {
  PrivateJackServer server;
  auto pads = std::make_unique<JackMidiReceiver>("jr-test-options-pads");
  QTemporaryDir dir;
  ShowSetup setup;
  setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
  setup.audio.backend = AudioOutputOptions::Backend::None;
  setup.audio.clientName = QStringLiteral("jr-options-%1").arg(QCoreApplication::applicationPid());
  Show show(setup);
  show.LoadSettings();
  show.OpenMidiOut(midi::MidiOutput::Backends::JackOnly);
  ASSERT_TRUE(
      waitUntil([&] { return show.midiOut()->deviceNames().contains(pads->deviceName()); }));

  Options options;
  TfmOptions& dialog = options.open();
  dialog.bindMidiOutput(show);
  QComboBox* list = dialog.edComMidiOutDevName;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->itemText(0), uRes::kNoMidiOutDevice);
  // Entry 0 is the no-device entry, and it is selected while no destination is stored.
  EXPECT_EQ(list->currentIndex(), 0) << "nothing is sent until a destination is chosen";

  // Picking the receiver connects the output and writes the name to the Show's preferences; the
  // feedback table choice is likewise applied and stored.
  list->setCurrentIndex(list->findText(pads->deviceName()));
  EXPECT_TRUE(waitUntil([&] { return show.midiOut()->isConnected(); })) << "switched at once";
  EXPECT_EQ(show.prefs().UserPrefs.ComMidiOutDevName, pads->deviceName()) << "and kept";
  dialog.cbMidiFeedback->setCurrentText("APC mini");
  EXPECT_EQ(show.feedback()->table().name, "APC mini");
  EXPECT_EQ(show.prefs().UserPrefs.MidiFeedback, "APC mini");

  // The chosen device goes away: still shown as chosen; another that comes is listed.
  const QString chosen = pads->deviceName();
  // The chosen receiver disappears and another appears. An index above 0 means it is listed after
  // the no-device entry, while the gone device stays the current text and the stored name.
  pads.reset();
  JackMidiReceiver other("jr-test-options-other");
  EXPECT_TRUE(waitUntil([&] { return list->findText(other.deviceName()) > 0; }));
  EXPECT_EQ(list->currentText(), chosen);
  EXPECT_EQ(show.prefs().UserPrefs.ComMidiOutDevName, chosen);

  // Going back to entry 0 disconnects the output and stores an empty name.
  list->setCurrentIndex(0);
  EXPECT_FALSE(show.midiOut()->isConnected());
  EXPECT_EQ(show.prefs().UserPrefs.ComMidiOutDevName, "");
}
