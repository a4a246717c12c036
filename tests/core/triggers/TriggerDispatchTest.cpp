// Which card the mouse, the function keys and received MIDI messages fire, with a recording
// player; the MIDI cases arrive through the real input component from a JACK client.
#include "triggers/TriggerDispatch.h"

#include "JackMidiSender.h"
#include "base/uRes.h"
#include "cards/CardSet.h"
#include "cards/CardTemplate.h"
#include "commands/AppActions.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One card of a test wall; unset fields give a card with no click, keyboard trigger or shortcut,
// on MIDI channel 1 and note 0, with its MIDI flag on.
struct CardSpec {
  QString file {};
  bool click = false, dblClick = false;
  bool keyboard = false;
  QString shortcut {};
  int channel = 1, note = 0;
  bool midiFlag = true;
};

// A card set plus a TriggerDispatch whose play and stop callbacks only record: played lists each
// fired file in order and stops counts stop requests, so no audio is involved.
struct Wall {
  CardSet cards;
  // Declared after cards, and members are built in declaration order, so the card set already
  // exists when the actions are built from it.
  AppActions actions { cards };
  Indicator shMidiInNote;
  Indicator lblMidiInNote { indicatorcolors::kGrey, uRes::kMidiInNoteInitial };
  bool closing = false;
  QStringList played;
  int stops = 0;
  std::vector<TMyMidiEvent> offered;
  // The last callback reports whether the window is closing; a test sets closing to check that the
  // indicator stays at rest.
  TriggerDispatch dispatch { cards, [this](const QString& f) { played << f; }, [this] { ++stops; },
    shMidiInNote, lblMidiInNote, [this] { return closing; } };

  // Cards are appended in spec order, so a spec's index is its wall position, as card(position)
  // and selectedIndex use it.
  explicit Wall(const std::vector<CardSpec>& specs) {
    for (const CardSpec& s : specs) {
      cardwall::Card* card = cards.lstCards.append();
      card->setCaption(s.file);
      card->setItemText(ctiAudioFileName, s.file);
      card->setItemBool(ctiTrigEventClick, s.click);
      card->setItemBool(ctiTrigEventDblClickNeeded, s.dblClick);
      card->setItemBool(ctiTrigEventKeyboard, s.keyboard);
      card->setItemText(ctiTrigEventKeyboardShortcut, s.shortcut);
      card->setItemBool(ctiTrigEventMidiIn, s.midiFlag);
      card->setItemInt(ctiTrigEventMidiChannel, s.channel);
      card->setItemInt(ctiTrigEventMidiNote, s.note);
    }
    // Records each message offered to learn mode, so a test can check that every received message
    // is offered exactly once.
    dispatch.MidiIn_OfferToLearn = [this](const TMyMidiEvent& e) { offered.push_back(e); };
  }
  cardwall::Card* card(int position) { return cards.lstCards.cardAt(position); }
};

// The wall's input, opened on a fresh JACK sender and feeding the dispatch.
struct MidiWall : Wall {
  // The JACK sender whose device the input opens by name.
  JackMidiSender keys;
  TMidiInput in { TMidiInput::Backends::JackOnly };
  explicit MidiWall(const std::vector<CardSpec>& specs) : Wall(specs) {
    in.setProductName(keys.deviceName());
    // Opened and started in the constructor, so every MidiWall is already listening before a test
    // sends.
    in.Open();
    in.Start();
    // The dispatch is the connection's context, so the connection ends when the dispatch is
    // destroyed.
    QObject::connect(
        &in, &TMidiInput::OnMidiInput, &dispatch, [this] { dispatch.MidiInMidiInput(in); });
  }
};

} // namespace

TEST(TriggerDispatch, FunctionKeysFireTheFirstCardWhoseShortcutNamesTheKey) {
  // F10 comes before F1, so a prefix match for F1 would pick F10; CTRL+F5 comes before F5, so a
  // plain F5 must skip it; the first F7 card has its keyboard trigger off.
  const std::vector<CardSpec> specs = {
    { .file = "f10.wav", .keyboard = true, .shortcut = "F10" },
    { .file = "f1.wav", .keyboard = true, .shortcut = "F1" },
    { .file = "ctrl-f5.wav", .keyboard = true, .shortcut = "CTRL+F5" },
    { .file = "f5.wav", .keyboard = true, .shortcut = "F5" },
    { .file = "f7-keyboard-off.wav", .keyboard = false, .shortcut = "F7" },
    { .file = "f7.wav", .keyboard = true, .shortcut = "F7" },
  };
  struct Case {
    const char* what;
    int key;
    Qt::KeyboardModifiers mods;
    QStringList played;
    int selected;
    int stops;
  };
  // selected is the wall index expected to be selected, or -1 for none: Shift is ignored for
  // F-keys, Alt fires nothing, and the first F7 match is selected even though it does not play.
  const Case cases[] = {
    { "F5", Qt::Key_F5, Qt::NoModifier, { "f5.wav" }, 3, 0 },
    { "Shift+F5 acts as F5", Qt::Key_F5, Qt::ShiftModifier, { "f5.wav" }, 3, 0 },
    { "Ctrl+F5 fires only a CTRL card", Qt::Key_F5, Qt::ControlModifier, { "ctrl-f5.wav" }, 2, 0 },
    { "Alt+F5 fires and selects nothing", Qt::Key_F5, Qt::AltModifier, {}, -1, 0 },
    { "F1 is not F10", Qt::Key_F1, Qt::NoModifier, { "f1.wav" }, 1, 0 },
    { "F10", Qt::Key_F10, Qt::NoModifier, { "f10.wav" }, 0, 0 },
    { "Ctrl+F1 with no such card", Qt::Key_F1, Qt::ControlModifier, {}, -1, 0 },
    { "first F7 card has its keyboard trigger off: selected, silent", Qt::Key_F7, Qt::NoModifier,
        {}, 4, 0 },
    { "space stops", Qt::Key_Space, Qt::NoModifier, {}, -1, 1 },
    { "space stops with modifiers", Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier, {}, -1,
        1 },
    { "another key does nothing", Qt::Key_A, Qt::NoModifier, {}, -1, 0 },
  };
  for (const Case& c : cases) {
    // A fresh wall for each case, so plays, stops and selection do not carry over.
    Wall wall(specs);
    wall.dispatch.lstCardsKeyDown(c.key, c.mods);
    EXPECT_EQ(wall.played, c.played) << c.what;
    EXPECT_EQ(wall.cards.lstCards.selectedIndex(), c.selected) << c.what << ": card selected";
    EXPECT_EQ(wall.stops, c.stops) << c.what;
    EXPECT_EQ(wall.cards.CurrentCard, nullptr) << c.what << ": a key never makes a card current";
  }
}

// A held key repeats its press: only the first one counts, for F-keys and for space.
TEST(TriggerDispatch, AHeldKeyFiresOrStopsOnce) {
  const std::vector<CardSpec> specs = {
    { .file = "f5.wav", .keyboard = true, .shortcut = "F5" },
    { .file = "ctrl-f6.wav", .keyboard = true, .shortcut = "CTRL+F6" },
  };
  Wall wall(specs);
  // One press, then 25 presses flagged as auto-repeat; only the first may act.
  const auto hold = [&](int key, Qt::KeyboardModifiers mods) {
    wall.dispatch.lstCardsKeyDown(key, mods, false);
    for (int repeat = 0; repeat < 25; ++repeat)
      wall.dispatch.lstCardsKeyDown(key, mods, true);
  };
  // Many X servers send each repeat as a release and a press of the same time stamp.
  quint64 now = 1000;
  // Each repeat is a release and a press with the same time stamp, 30 ms after the last; holds
  // start 500 ms apart and end with a release 40 ms after the last press, so a real release
  // separates them.
  const auto holdAsPairs = [&](int key, Qt::KeyboardModifiers mods) {
    wall.dispatch.lstCardsKeyDown(key, mods, false, now += 500);
    for (int repeat = 0; repeat < 25; ++repeat) {
      now += 30;
      wall.dispatch.lstCardsKeyUp(key, false, now);
      wall.dispatch.lstCardsKeyDown(key, mods, false, now);
    }
    wall.dispatch.lstCardsKeyUp(key, false, now += 40);
  };
  // Three held keys give two plays and one stop: F5, then Ctrl+F6, then space.
  hold(Qt::Key_F5, Qt::NoModifier);
  hold(Qt::Key_F6, Qt::ControlModifier);
  hold(Qt::Key_Space, Qt::NoModifier);
  EXPECT_EQ(wall.played, QStringList({ "f5.wav", "ctrl-f6.wav" }));
  EXPECT_EQ(wall.stops, 1);
  wall.dispatch.lstCardsKeysReleased();
  wall.played.clear();
  holdAsPairs(Qt::Key_F5, Qt::NoModifier);
  holdAsPairs(Qt::Key_Space, Qt::NoModifier);
  holdAsPairs(Qt::Key_F5, Qt::NoModifier);
  // The two F5 holds, with a space hold between them, each fire once; stops is now 2, the first
  // part's stop plus this space hold.
  EXPECT_EQ(wall.played, QStringList({ "f5.wav", "f5.wav" })) << "each hold fires once";
  EXPECT_EQ(wall.stops, 2);
}

TEST(TriggerDispatch, MouseRulesFollowTheCardsClickSettings) {
  // RightPress and Click go through the same call; ItemRightClick is the separate item-level
  // event.
  enum Action { Click, DblClick, RightPress, ItemRightClick };
  struct Case {
    bool click, dblClick;
    Action action;
    bool plays;
  };
  // With click off the card never plays; with click only, a click or right press plays and a
  // double click does not; with double click required, only a double click plays; an item right
  // click never plays.
  const Case cases[] = {
    { false, false, Click, false },
    { false, false, DblClick, false },
    { false, false, RightPress, false },
    { false, true, DblClick, false },
    { true, false, Click, true },
    { true, false, DblClick, false },
    { true, false, RightPress, true },
    { true, false, ItemRightClick, false },
    { true, true, Click, false },
    { true, true, DblClick, true },
    { true, true, RightPress, false },
  };
  for (const Case& c : cases) {
    // Card 0 is a distractor at position 0, so the card under test sits at position 1 and a wrong
    // position would play other.wav.
    Wall wall({ { .file = "other.wav" },
        { .file = "card.wav", .click = c.click, .dblClick = c.dblClick } });
    switch (c.action) {
    case Click:
    case RightPress: // the wall reports a right-button press as a click
      wall.dispatch.lstCardsCardClick(wall.card(1));
      break;
    case DblClick:
      wall.dispatch.lstCardsCardDblClick(wall.card(1));
      break;
    case ItemRightClick:
      wall.dispatch.lstCardsCardItemRightClick(1, ctiAudioFileName);
      break;
    }
    const QString what = QStringLiteral("click=%1 dblClick=%2 action=%3")
                             .arg(c.click)
                             .arg(c.dblClick)
                             .arg(int(c.action));
    EXPECT_EQ(wall.played, c.plays ? QStringList { "card.wav" } : QStringList {})
        << qPrintable(what);
    // Every mouse action makes the card current, whether it plays or not.
    EXPECT_EQ(wall.cards.CurrentCard, wall.card(1)) << qPrintable(what) << ": made current";
  }
}

// Two cards share channel 1 and note 60, so only the first may fire; the flag-off card still fires
// on its note, so the flag does not gate this path.
TEST(TriggerDispatch, ReceivedMessagesFireTheFirstMatchingCardAndShowOnTheStatusLine) {
  MidiWall wall({
      { .file = "ch1-c4.wav", .channel = 1, .note = 60 },
      { .file = "ch1-c4-second.wav", .channel = 1, .note = 60 },
      { .file = "ch16-c4.wav", .channel = 16, .note = 60 },
      { .file = "ch2-flag-off.wav", .channel = 2, .note = 61, .midiFlag = false },
  });
  struct Case {
    std::vector<unsigned char> bytes;
    QStringList played;
    QString status;
  };
  // The status shows the status byte and note in hex and the velocity in decimal; note-on with
  // velocity 0, note-off, control change, SysEx and a channel with no card fire nothing.
  const Case cases[] = {
    { { 0x90, 0x3C, 100 }, { "ch1-c4.wav" }, "Réception note MIDI [90-3C-100]" },
    { { 0x9F, 0x3C, 1 }, { "ch16-c4.wav" }, "Réception note MIDI [9F-3C-1]" },
    { { 0x91, 0x3D, 127 }, { "ch2-flag-off.wav" }, "Réception note MIDI [91-3D-127]" },
    { { 0x90, 0x3C, 0 }, {}, "Réception note MIDI [90-3C-0]" },
    { { 0x80, 0x3C, 64 }, {}, "Réception note MIDI [80-3C-64]" },
    { { 0xB0, 0x07, 127 }, {}, "Réception note MIDI [B0-07-127]" },
    { { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, {}, "Réception note MIDI [F0-00-0]" },
    { { 0x92, 0x3C, 100 }, {}, "Réception note MIDI [92-3C-100]" },
  };
  for (const Case& c : cases) {
    wall.played.clear();
    wall.offered.clear();
    wall.keys.send(c.bytes);
    EXPECT_TRUE(waitUntil([&] { return wall.lblMidiInNote.text() == c.status; }))
        << "status line shows \"" << qPrintable(wall.lblMidiInNote.text()) << "\", not \""
        << qPrintable(c.status) << "\"";
    EXPECT_EQ(wall.played, c.played) << qPrintable(c.status);
    // ASSERT ends the loop on a mismatch, so offered[0] is never read from an empty vector.
    ASSERT_EQ(wall.offered.size(), 1u) << "each message is offered to the learn mode once";
    EXPECT_EQ(wall.offered[0].MidiMessage, c.bytes[0] == 0xF0 ? 0xF0 : c.bytes[0]);
  }
  EXPECT_EQ(wall.cards.lstCards.selectedIndex(), -1) << "a MIDI note selects no card";
  EXPECT_EQ(wall.cards.CurrentCard, nullptr);
}

TEST(TriggerDispatch, TheActivityIndicatorTurnsLimeThenGreenAndLightsAgainDuringABurst) {
  MidiWall wall({ { .file = "c4.wav", .note = 60 } });
  QList<QColor> colours;
  QObject::connect(
      &wall.shMidiInNote, &Indicator::changed, [&] { colours << wall.shMidiInNote.color(); });

  wall.keys.send({ 0x90, 0x3C, 100 });
  // A note lights the indicator lime and starts TimerMidiIn; it then falls back to green with the
  // timer stopped and the status line back to the reception text.
  EXPECT_TRUE(waitUntil([&] { return wall.shMidiInNote.color() == indicatorcolors::kLime; }));
  EXPECT_TRUE(wall.dispatch.TimerMidiIn.isActive());
  EXPECT_TRUE(waitUntil([&] { return wall.shMidiInNote.color() == indicatorcolors::kGreen; }))
      << "the indicator rests green after its 700 ms";
  EXPECT_FALSE(wall.dispatch.TimerMidiIn.isActive());
  EXPECT_EQ(wall.lblMidiInNote.text(), uRes::kMidiInReception);

  // Notes keep coming: the indicator still rests after its 700 ms, then lights again.
  colours.clear();
  QElapsedTimer burst;
  burst.start();
  // A note every 50 ms arrives well inside 700 ms; the first three recorded colours must be lime,
  // green, lime, so each note does not push back the timer.
  while (burst.elapsed() < 2000) {
    wall.keys.send({ 0x90, 0x3C, 100 });
    // A condition that never holds turns waitUntil into a 50 ms wait that keeps the event loop
    // running.
    waitUntil([] { return false; }, 50);
  }
  const QList<QColor> expected
      = { indicatorcolors::kLime, indicatorcolors::kGreen, indicatorcolors::kLime };
  EXPECT_GE(colours.size(), 3);
  EXPECT_EQ(colours.mid(0, 3), expected);
}

TEST(TriggerDispatch, WhileTheWindowClosesMessagesStillFireButTheIndicatorRests) {
  MidiWall wall({ { .file = "c4.wav", .note = 60 } });
  // The dispatch reads closing through its callback; with it set, the card still fires and the
  // status line updates, but the indicator stays grey and no timer starts.
  wall.closing = true;
  wall.keys.send({ 0x90, 0x3C, 100 });
  ASSERT_TRUE(waitUntil([&] { return !wall.played.isEmpty(); }));
  EXPECT_EQ(wall.lblMidiInNote.text(), "Réception note MIDI [90-3C-100]");
  EXPECT_EQ(wall.shMidiInNote.color(), indicatorcolors::kGrey);
  EXPECT_FALSE(wall.dispatch.TimerMidiIn.isActive());
}

TEST(TriggerDispatch, ABurstOfAHundredThousandMessagesLeavesTheWindowResponsive) {
  // stuck.wav is on the burst's note; last.wav on note 72 is sent only after the burst, to show
  // the input still works.
  MidiWall wall({ { .file = "stuck.wav", .note = 60 }, { .file = "last.wav", .note = 72 } });
  int ticks = 0;
  QTimer responsive;
  QObject::connect(&responsive, &QTimer::timeout, [&] { ++ticks; });
  // Counts 10 ms ticks during the burst; they run only while the incoming messages do not block
  // the event loop.
  responsive.start(10);

  // A stuck sequencer: notes in running status mixed with clock, 200 messages a delivery.
  constexpr int kMessages = 100000, kPerDelivery = 200;
  for (int sent = 0; sent < kMessages; sent += kPerDelivery) {
    // Each delivery is one note-on status byte, then 100 repeats of note 60 at velocity 64
    // followed by a clock byte; running status carries the note-on across the clock bytes.
    std::vector<unsigned char> bytes { 0x90 };
    for (int i = 0; i < kPerDelivery / 2; ++i)
      bytes.insert(bytes.end(), { 0x3C, 0x40, 0xF8 });
    wall.keys.send(bytes);
    // 3 ms between deliveries lets the event loop run.
    waitUntil([] { return false; }, 3);
  }
  const int ticksDuringBurst = ticks;
  wall.keys.send({ 0x90, 0x48, 100 });
  EXPECT_TRUE(waitUntil([&] { return !wall.played.isEmpty() && wall.played.last() == "last.wav"; }))
      << "the note after the burst fires its card";
  EXPECT_GT(ticksDuringBurst, 10) << "the window's timers kept running during the burst";
  EXPECT_GT(wall.played.count("stuck.wav"), 0);
  // At most one play for each note-on of the burst, that is 50000; fewer are accepted.
  EXPECT_LE(wall.played.count("stuck.wav"), kMessages / 2);
}

TEST(TriggerDispatch, ANoteFromJackMidiseqFiresItsCard) {
  // The sequencer sends only note 60, so the first play must be c4.wav even though d4.wav comes
  // first on the wall.
  Wall wall({ { .file = "d4.wav", .note = 62 }, { .file = "c4.wav", .note = 60 } });
  // The process id in the client name keeps two test runs on one server from clashing.
  const QString client = QStringLiteral("jr-midiseq-%1").arg(QCoreApplication::applicationPid());
  QProcess sequencer;
  // A half-second loop with a C4 at its start.
  sequencer.start(QStringLiteral("jack_midiseq"), { client, "24000", "0", "60", "8000" });
  ASSERT_TRUE(sequencer.waitForStarted()) << "jack_midiseq (jackd2) must be installed";
  std::unique_ptr<TMidiInput> in;
  // jack_midiseq registers its port before it activates its client, and JACK refuses to connect
  // a port of a client not active yet: the port is opened once it can be.
  ASSERT_TRUE(waitUntil([&] {
    in = std::make_unique<TMidiInput>(TMidiInput::Backends::JackOnly);
    try {
      in->setProductName(client + ":out");
      in->Open();
      return true;
    } catch (const EMidiInput&) {
      return false;
    }
  })) << "the sequencer's port never appeared or could not be connected";
  QObject::connect(in.get(), &TMidiInput::OnMidiInput, &wall.dispatch,
      [&] { wall.dispatch.MidiInMidiInput(*in); });
  in->Start();
  EXPECT_TRUE(waitUntil([&] { return !wall.played.isEmpty(); }));
  EXPECT_EQ(wall.played.value(0), "c4.wav");
  in->Close();
  // terminate, then waitForFinished, so the process has exited before the QProcess is destroyed.
  sequencer.terminate();
  sequencer.waitForFinished();
}
