// The main window as an operator leans on it during a show: it opens where it can be seen, it
// keeps the countdown and the status bar as they are, its texts fit their boxes, and a card
// file it cannot read is reported instead of passing for an empty show.
#include "FileTestSupport.h"
#include "ScriptedDialogs.h"
#include "cardeditor/TfmCard.h"
#include "mainwindow/TfmMain.h"
#include "triggers/ComMidiInModule.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace testfiles;

namespace {

struct WindowSafety : ::testing::Test {
  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  ComMidiInModule midi { TMidiInput::Backends::JackOnly };
  QStringList boxes; // texts of the message boxes that opened while the window was created

  std::unique_ptr<TfmMain> open() {
    // A failure during start-up shows the real error box: read it and close it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes << box->text();
        box->reject();
      }
    });
    closer.start(20);
    MainWindowSetup setup;
    setup.executablePath = dir.filePath("jinglerack");
    setup.audio.connectOutputs = false;
    setup.dialogs = &dialogs;
    auto window = std::make_unique<TfmMain>(setup, midi);
    window->setFailureReport([this](const QString& m) { boxes << m; });
    return window;
  }
};

TEST_F(WindowSafety, ACardFileBesideTheProgramThatCannotBeReadIsReportedAtStart) {
  QDir(dir.path()).mkdir("Cards.dat");
  const auto window = open();
  window->show();
  // Reported once the window is up, so that start-up never waits inside a box.
  EXPECT_TRUE(QTest::qWaitFor([this] { return !boxes.isEmpty(); }, 5000));
  EXPECT_EQ(boxes, QStringList { "Impossible de lire " + dir.filePath("Cards.dat") });
  EXPECT_EQ(window->windowTitle(), "Jinglerack -  - [Aucune cartouche]");
}

TEST_F(WindowSafety, StoredGeometryNeverLosesTheWindow) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const char* files[] = {
    "[fmMain]\nLeft=-2147483648\nTop=-2147483648\nRight=2147483647\nBottom=2147483647\n",
    "[fmMain]\nLeft=0\nTop=0\nRight=2147483647\nBottom=2147483647\n",
    "[fmMain]\nLeft=50000\nTop=50000\nRight=50700\nBottom=50500\n",
    "[fmMain]\nLeft=-9000\nTop=-9000\nRight=-8300\nBottom=-8500\n",
  };
  for (const char* file : files) {
    writeBytes(dir.filePath("jinglerack.ini"), file);
    const auto window = open();
    window->show();
    const QRect frame = window->geometry();
    EXPECT_TRUE(frame.intersects(screen)) << file << " gave " << frame.x() << "," << frame.y();
    EXPECT_LE(frame.width(), screen.width()) << file;
    EXPECT_LE(frame.height(), screen.height()) << file;
  }
}

TEST_F(WindowSafety, TheStatusBarStaysEmptyWhenCommandsAreHovered) {
  const auto window = open();
  window->show();
  auto* toolButton = window->findChild<QWidget*>("ToolButton1");
  ASSERT_NE(toolButton, nullptr);
  QMenu* fileMenu = window->menuBar()->actions().first()->menu();
  for (QAction* action : window->findChildren<QAction*>()) {
    action->showStatusText(toolButton); // what hovering a tool button does
    action->showStatusText(fileMenu); // and a menu entry
  }
  QApplication::sendPostedEvents();
  EXPECT_EQ(window->statusBar()->currentMessage(), QString());
  for (QLabel* panel : window->statusBar()->findChildren<QLabel*>())
    EXPECT_TRUE(panel->isVisible()) << "the three panels stay shown";
}

TEST_F(WindowSafety, TheCountdownStaysVisibleAtEveryWidth) {
  const auto window = open();
  window->show();
  for (const int width : { 200, 400, 585, 676 }) {
    window->resize(width, 400);
    QApplication::processEvents();
    QLabel* countdown = window->lblPlayerPos();
    EXPECT_TRUE(countdown->isVisible()) << "at width " << width;
    const QRect shown(countdown->mapTo(window.get(), QPoint(0, 0)), countdown->size());
    EXPECT_TRUE(window->rect().contains(shown)) << "at width " << width;
  }
}

// Every caption of the window and of the card editor is read whole in the program's font.
TEST_F(WindowSafety, EveryTextFitsItsBox) {
  const auto window = open();
  window->show();
  ScriptedDialogs editorDialogs;
  TfmCard editor(window->cardSet(), editorDialogs, window.get());
  editor.show();
  for (QWidget* form : { static_cast<QWidget*>(window.get()), static_cast<QWidget*>(&editor) }) {
    for (QLabel* label : form->findChildren<QLabel*>()) {
      if (label->text().isEmpty() || label->wordWrap()) continue;
      const int needed = label->fontMetrics().horizontalAdvance(label->text());
      EXPECT_LE(needed, label->contentsRect().width())
          << label->objectName().toStdString() << ": " << label->text().toStdString();
    }
    for (QCheckBox* box : form->findChildren<QCheckBox*>())
      EXPECT_LE(box->sizeHint().width(), box->width()) << box->text().toStdString();
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
      const QString text = QString(button->text()).remove(QLatin1Char('&'));
      if (text.isEmpty() || !button->isVisibleTo(form)) continue;
      EXPECT_LE(button->fontMetrics().horizontalAdvance(text), button->contentsRect().width())
          << text.toStdString();
    }
  }
  // The warning of a missing file, hidden until needed, fits as well.
  for (QLabel* label : editor.findChildren<QLabel*>()) {
    if (label->text() == QString::fromUtf8("Fichier non localisé")) {
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    }
  }
}

} // namespace
