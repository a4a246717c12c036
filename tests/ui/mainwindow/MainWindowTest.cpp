// The main window as the operator first sees it: title, commands, menus, bottom panel, and the
// application-wide failure report.
#include "ScriptedDialogs.h"
#include "base/uRes.h"
#include "cards/CardTemplate.h"
#include "mainwindow/TfmMain.h"
#include "triggers/ComMidiInModule.h"
#include "triggers/Playback.h"
#include "wallview/CardWallView.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {

// The window runs with scripted dialogs and unconnected audio outputs. Failure reports are
// collected in reported instead of failing the test, so tests can check their texts.
struct MainWindowFixture : ::testing::Test {
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  ComMidiInModule midi { TMidiInput::Backends::JackOnly };
  std::unique_ptr<TfmMain> window;
  QStringList reported;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    MainWindowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    setup.audio.connectOutputs = false;
    setup.dialogs = &dialogs;
    window = std::make_unique<TfmMain>(setup, midi);
    window->setFailureReport([this](const QString& m) { reported << m; });
  }
  // Separators become "-" so that a whole menu layout compares as one flat list.
  QStringList entries(const QList<QAction*>& actions) {
    QStringList texts;
    for (QAction* a : actions)
      texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
  }
  // The title text is matched exactly. The function returns nullptr when no top-level menu has
  // that title.
  QMenu* topMenu(const QString& title) {
    for (QAction* a : window->menuBar()->actions())
      if (a->text() == title) return a->menu();
    return nullptr;
  }
};

} // namespace

TEST_F(MainWindowFixture, StartsEmptyWithTheNoCardTitle) {
  window->show();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Jinglerack -  - [Aucune cartouche]"));
  EXPECT_EQ(window->lblPlayerPos()->text(), QStringLiteral("00:00:00.000"));
  EXPECT_EQ(window->lblMidiInNote()->text(), QStringLiteral("Statut / réception note MIDI"));
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
      QStringLiteral("Statut / réception port série RS232"));
  // Both paths are derived from the executable's folder: dir/jinglerack gives dir/jinglerack.ini
  // and dir/Cards.dat.
  EXPECT_EQ(window->AppIniFileName(), dir.filePath(QStringLiteral("jinglerack.ini")));
  EXPECT_EQ(window->DefaultCardsFileName(), dir.filePath(QStringLiteral("Cards.dat")));
  EXPECT_TRUE(window->actions().ActCardEdit->isEnabled()) << "every command starts enabled";
  EXPECT_TRUE(window->actions().ActCardStop->isEnabled());
  EXPECT_EQ(window->shMidiInState().color(), QColor(0x80, 0x80, 0x80));
}

TEST_F(MainWindowFixture, CommandsCarryTheirCaptionsAndHints) {
  const AppActions& a = window->actions();
  const std::vector<std::tuple<QAction*, const char*, const char*>> table = {
    { a.ActCardsLoad, "Ouvrir...", "Charger cartouche..." },
    { a.ActCardsSave, "Sauver", "Sauver cartouche" },
    { a.ActCardsSaveAs, "Sauver sous...", "Sauver cartouche sous..." },
    { a.ActCardAdd, "Créer", "Créer nouvelle cartouche" },
    { a.ActCardEdit, "Modifier", "Modifier cartouche" },
    { a.ActCardDelete, "Supprimer", "Supprimer cartouche" },
    { a.ActCardPlay, "Jouer", "Jouer cartouche sélectionnée" },
    { a.ActAppClose, "Quitter", "Quitter" },
    { a.ActAppOptions, "Options", "Options" },
  };
  for (const auto& [action, caption, hint] : table) {
    EXPECT_EQ(action->text(), QString::fromUtf8(caption));
    EXPECT_EQ(action->toolTip(), QString::fromUtf8(hint)) << caption;
  }
  EXPECT_EQ(a.ActCardStop->text(), QStringLiteral("Arrêter"));
}

TEST_F(MainWindowFixture, ToolBarAndMenusListTheirEntriesInOrder) {
  QStringList buttons;
  for (QAction* action : window->ToolBar1()->actions())
    if (!action->isSeparator() && !qobject_cast<QWidgetAction*>(action)) buttons << action->text();
  EXPECT_EQ(buttons,
      (QStringList {
          "Ouvrir...", "Sauver", "Créer", "Modifier", "Supprimer", "Jouer", "Quitter" }));
  EXPECT_EQ(window->ToolBar1()->height(), 41);
  EXPECT_EQ(window->lblPlayerPos()->size(), QSize(159, 36));

  ASSERT_NE(topMenu("Fichier"), nullptr);
  EXPECT_EQ(entries(topMenu("Fichier")->actions()),
      (QStringList { "Ouvrir...", "Sauver", "Sauver sous...", "-", "Fichiers manquants...",
          "Rassembler le spectacle...", "Journal de diffusion...", "-", "Jouer", "Arrêter", "-",
          "Options", "-", "Quitter" }));
  EXPECT_EQ(
      entries(topMenu("Edition")->actions()), (QStringList { "Créer", "Modifier", "Supprimer" }));
  EXPECT_EQ(topMenu("Aide"), nullptr) << "\"Aide\" has no entries";
  // The card wall's popup menu shows the hint "Créer nouvelle cartouche" as its first entry, not
  // the caption "Créer".
  EXPECT_EQ(entries(window->puCards()->actions()),
      (QStringList {
          "Créer nouvelle cartouche", "Modifier", "Supprimer", "-", "Jouer", "Arrêter" }));
}

TEST_F(MainWindowFixture, TitleCountsCardsAndNamesTheFile) {
  CardSet& set = window->cardSet();
  const std::vector<std::tuple<int, QString, QString>> table = {
    { 0, "", "Jinglerack -  - [Aucune cartouche]" },
    { 1, "/shows/Cards.dat", "Jinglerack - Cards.dat - [1 cartouche]" },
    { 3, "/shows/Cards.dat", "Jinglerack - Cards.dat - [3 cartouches]" },
    { 12, "/a/b/Concert du soir.dat", "Jinglerack - Concert du soir.dat - [12 cartouches]" },
  };
  // Each row rebuilds the list with count empty cards. The title shows only the base name, so
  // "/a/b/Concert du soir.dat" becomes "Concert du soir.dat", and a single card reads "1
  // cartouche" without the s.
  for (const auto& [count, file, title] : table) {
    set.lstCards.clear();
    for (int i = 0; i < count; ++i)
      set.lstCards.append();
    set.Cards.FileName = file;
    window->UpdateTitle();
    EXPECT_EQ(window->windowTitle(), title);
  }
  // A thirteenth card is added without calling UpdateTitle. The title reaches 13 only through the
  // resizes that follow.
  set.lstCards.append();
  window->resize(700, 520); // a resize refreshes the title
  QCoreApplication::processEvents();
  window->show();
  window->resize(710, 530);
  EXPECT_EQ(
      window->windowTitle(), QStringLiteral("Jinglerack - Concert du soir.dat - [13 cartouches]"));
}

TEST_F(MainWindowFixture, QuitterClosesTheWindow) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->actions().ActAppClose->trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->AppClosing());
}

TEST_F(MainWindowFixture, AFailingCommandIsReportedAndTheWindowGoesOn) {
  // "Sauver sous..." into a path that runs through a file cannot be written.
  QFile plainFile(dir.filePath(QStringLiteral("not-a-folder")));
  // A plain file now stands where a folder is expected, so "not-a-folder/Cards.dat" cannot be
  // written.
  ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
  plainFile.close();
  const QString impossible = plainFile.fileName() + QStringLiteral("/Cards.dat");
  // The scripted save dialog answers "Sauver sous..." with that impossible path. The appended card
  // gives the save something to write.
  dialogs.saveAnswers.push_back(impossible);
  window->cardSet().lstCards.append()->setCaption(QStringLiteral("Jingle"));
  window->actions().ActCardsSaveAs->trigger();
  EXPECT_EQ(reported, QStringList { QStringLiteral("Impossible d'écrire dans ") + impossible });

  // EAbort is expected to be swallowed without a report. That is why exactly two reports exist
  // afterwards: the failed save and the runtime error.
  window->guarded([] { throw EAbort(); }); // a silent cancel shows nothing
  window->guarded([] { throw std::runtime_error("disk on fire"); });
  EXPECT_EQ(reported.size(), 2);
  EXPECT_EQ(reported.last(), QStringLiteral("disk on fire"));

  CardSet& set = window->cardSet();
  set.Card_Select(set.lstCards.cardAt(0));
  EXPECT_EQ(set.CurrentCardIndex, 0) << "the window must keep working after a failure";
  EXPECT_TRUE(set.Cards.FileName.isEmpty()) << "a failed save leaves the open file as it was";
}

TEST_F(MainWindowFixture, StatusBarStaysEmpty) {
  window->show();
  for (QLabel* panel : window->statusBar()->findChildren<QLabel*>())
    EXPECT_TRUE(panel->text().isEmpty());
  EXPECT_EQ(window->statusBar()->findChildren<QLabel*>().size(), 3);
}

TEST_F(MainWindowFixture, ClosingAsksForUnsavedCardsThenKeepsGeometryAndSettings) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const QString ini = window->AppIniFileName();
  auto iniText = [&] {
    QFile file(ini);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  // Before closing, the ini holds only the probe written at start-up.
  EXPECT_EQ(iniText().trimmed(), QStringLiteral("[Test]\nWriteTest=1")) << "the start-up probe";

  // Marking the cards as modified makes closing ask the question. The scripted answers are
  // consumed one per close.
  window->cardSet().Cards.Modified = true;
  dialogs.confirmAnswers.push_back(UserDialogs::Answer::Cancel);
  window->close();
  EXPECT_TRUE(window->isVisible()) << "\"Annuler\" keeps the program running";
  EXPECT_FALSE(window->AppClosing());
  EXPECT_FALSE(iniText().contains(QStringLiteral("[fmMain]"))) << "nor is the geometry saved";

  dialogs.confirmAnswers.push_back(UserDialogs::Answer::No);
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->AppClosing());
  const QString saved = iniText();
  for (const char* section : { "[fmMain]", "[AppLog]", "[Cards]", "[Com]", "[Debug]" })
    EXPECT_TRUE(saved.contains(QLatin1String(section))) << section << " missing after close:\n"
                                                        << saved.toStdString();
  // "&Non" closes without saving, so the default cards file is never created.
  EXPECT_FALSE(QFile::exists(window->DefaultCardsFileName())) << "\"&Non\" saves no cards";
}

// A held F-key fires its card once, whatever the window system sends for the repeats: presses Qt
// marks as repeats, or release and press pairs with the same time stamp (Xvfb and many X servers),
// which Qt passes on as ordinary key events.
TEST_F(MainWindowFixture, AHeldKeyFiresOnceWhateverTheRepeatsLookLike) {
  // Not a sound: every fire is then seen as one play that stops at once.
  QFile notASound(dir.filePath(QStringLiteral("f5.wav")));
  ASSERT_TRUE(notASound.open(QIODevice::WriteOnly));
  notASound.write("not a sound");
  notASound.close();
  cardwall::Card* card = window->cardSet().lstCards.append();
  card->setItemText(ctiAudioFileName, notASound.fileName());
  card->setItemBool(ctiTrigEventKeyboard, true);
  card->setItemText(ctiTrigEventKeyboardShortcut, QStringLiteral("F5"));
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QWidget* wall = window->lstCards();
  // Each case expects this signal to be emitted once per fire.
  QSignalSpy answers(&window->theShow().playback(), &Playback::commandStateChanged);

  // Time stamps are in milliseconds. now only moves forward, so no two cases share a time stamp.
  quint64 now = 10000;
  const auto send = [&](QEvent::Type type, int key, bool autoRepeat, quint64 time) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    event.setTimestamp(time);
    QApplication::sendEvent(wall, &event);
  };
  // Held for a second and a half, repeating every 30 ms, then let go.
  const auto holdAsXvfb = [&](int key) {
    send(QEvent::KeyPress, key, false, now);
    for (int repeat = 0; repeat < 50; ++repeat) {
      now += 30;
      // Each repeat is a release and press with the same time stamp and no autoRepeat flag: 50
      // repeats of 30 ms give the second and a half.
      send(QEvent::KeyRelease, key, false, now);
      send(QEvent::KeyPress, key, false, now);
    }
    send(QEvent::KeyRelease, key, false, now += 40);
  };
  const auto holdAsQtSees = [&](int key) {
    // The 500 ms gap keeps this hold apart from the previous case's final release.
    send(QEvent::KeyPress, key, false, now += 500);
    for (int repeat = 0; repeat < 50; ++repeat) {
      now += 30;
      send(QEvent::KeyRelease, key, true, now);
      send(QEvent::KeyPress, key, true, now);
    }
    send(QEvent::KeyRelease, key, false, now += 40);
  };
  const auto tap = [&](int key) {
    send(QEvent::KeyPress, key, false, now += 500);
    // A tap's release comes 80 ms after its press, so the two are seen as a real press and
    // release, not a repeat.
    send(QEvent::KeyRelease, key, false, now += 80);
  };
  struct Case {
    const char* what;
    std::function<void()> keys;
    int answers;
  };
  const Case cases[] = {
    { "F5 held, repeats as release and press pairs", [&] { holdAsXvfb(Qt::Key_F5); }, 1 },
    { "F5 held, repeats marked as such", [&] { holdAsQtSees(Qt::Key_F5); }, 1 },
    { "F5 pressed twice", [&] { tap(Qt::Key_F5), tap(Qt::Key_F5); }, 2 },
    { "F5 held while the wall loses the focus, pressed again after",
        [&] {
          // The release of this press never reaches the wall. The later tap must still fire, which
          // gives two answers: the held press and the tap.
          send(QEvent::KeyPress, Qt::Key_F5, false, now += 500);
          QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
          QApplication::sendEvent(wall, &focusOut); // the release goes elsewhere
          tap(Qt::Key_F5);
        },
        2 },
  };
  for (const Case& c : cases) {
    // The spy is cleared for each case, so counts do not carry over.
    answers.clear();
    c.keys();
    EXPECT_EQ(answers.count(), c.answers) << c.what;
  }
}

// The MIDI module says when it reads the devices; the window shows the hourglass meanwhile.
TEST_F(MainWindowFixture, TheHourglassShowsWhileTheMidiDevicesAreRead) {
  QList<bool> hourglass;
  // The slot samples the override cursor at each busyChanged emission: a wait cursor is expected
  // at the first, none at the second.
  QObject::connect(&midi, &ComMidiInModule::busyChanged, [&](bool) {
    hourglass << (QApplication::overrideCursor()
        && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
  });
  QStringList devices;
  // The device list itself is not checked; only the busy signals emitted around reading it are.
  midi.ComMidiIn_ListDevices(devices);
  EXPECT_EQ(hourglass, QList<bool>({ true, false }));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
