// The show's keys through the real key path of the window system: whatever the operator did
// with the menus or the Tab key, the space bar stops the sound and the F-keys fire their cards.
#include "AudioFixtures.h"
#include "ScriptedDialogs.h"
#include "WaitUntil.h"
#include "cards/CardTemplate.h"
#include "mainwindow/TfmMain.h"
#include "triggers/ComMidiInModule.h"
#include "wallview/CardWallView.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

struct StageKeys : ::testing::Test {
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  ComMidiInModule midi { TMidiInput::Backends::JackOnly };
  std::unique_ptr<TfmMain> window;

  void SetUp() override {
    MainWindowSetup setup;
    setup.executablePath = dir.filePath(QStringLiteral("jinglerack"));
    setup.audio.connectOutputs = false;
    setup.dialogs = &dialogs;
    window = std::make_unique<TfmMain>(setup, midi);
    window->setFailureReport([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    cardwall::Card* card = window->cardSet().lstCards.append();
    card->setItemText(ctiAudioFileName,
        AudioFixtures::synth(dir.path(), QStringLiteral("bed.wav"), 48000, 2,
            { QStringLiteral("30"), QStringLiteral("sine"), QStringLiteral("440") }));
    card->setItemBool(ctiTrigEventKeyboard, true);
    card->setItemText(ctiTrigEventKeyboardShortcut, QStringLiteral("F1"));
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // Keys as the window system delivers them: to the window, then to its focus or open menu.
  void press(Qt::Key key) { QTest::keyClick(window->windowHandle(), key); }
  bool playing() const { return window->actions().ActCardStop->isEnabled(); }
  bool firesAndStops() {
    press(Qt::Key_F1);
    if (!waitUntil([this] { return playing(); })) return false;
    press(Qt::Key_Space);
    return waitUntil([this] { return !playing(); });
  }
  void openFileMenu() {
    QMenuBar* bar = window->menuBar();
    const QPoint entry = bar->actionGeometry(bar->actions().first()).center();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, bar->mapTo(window.get(), entry));
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }))
        << "the menu did not open";
  }
};

} // namespace

TEST_F(StageKeys, TheWallHasTheKeysFromTheStart) {
  EXPECT_TRUE(firesAndStops());
}

TEST_F(StageKeys, EscapeOnAnOpenMenuGivesTheKeysBackToTheWall) {
  openFileMenu();
  press(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
  EXPECT_TRUE(firesAndStops()) << "F1 or the space bar went to the menu bar";
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the space bar opened a menu";
  EXPECT_EQ(QApplication::focusWidget(), window->lstCards());
}

TEST_F(StageKeys, AnOpenMenuKeepsItsOwnKeys) {
  press(Qt::Key_F1);
  ASSERT_TRUE(waitUntil([this] { return playing(); }));
  openFileMenu();
  QWidget* menu = QApplication::activePopupWidget();
  press(Qt::Key_Space); // selects in the menu, if anything
  press(Qt::Key_Escape);
  waitUntil([menu] { return QApplication::activePopupWidget() != menu; }, 1000);
  EXPECT_TRUE(playing()) << "the space bar reached the wall through an open menu";
  press(Qt::Key_Space);
  EXPECT_TRUE(waitUntil([this] { return !playing(); }));
}

TEST_F(StageKeys, ATabFocusedToolButtonDoesNotTakeTheSpaceBar) {
  // Space on the focused "Quitter" button would close the window in the middle of a show.
  window->ToolBar1()->findChild<QWidget*>(QStringLiteral("ToolButton10"))->setFocus();
  EXPECT_TRUE(firesAndStops());
  EXPECT_TRUE(window->isVisible()) << "the space bar pressed the focused button";
}
