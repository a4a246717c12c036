// "Fichier > Journal de diffusion..." in the real window on JACK: today's lines in a table that
// follows the sounds as they end, and the button that opens the log's folder.
#include "AudioFixtures.h"
#include "FileTestSupport.h"
#include "WaitUntil.h"
#include "base/uRes.h"
#include "cards/CardTemplate.h"
#include "journal/TfmJournal.h"
#include "mainwindow/TfmMain.h"
#include "triggers/ComMidiInModule.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace AudioFixtures;

namespace {

// The fixture builds a temporary folder whose jinglerack.ini points the journal into it, a window
// on JACK, and one card "Bip" that fires on a click.
struct JournalWindow : ::testing::Test {
  QTemporaryDir dir;
  QString folder = dir.filePath("journal");
  std::unique_ptr<ComMidiInModule> midi;
  std::unique_ptr<TfmMain> window;

  void SetUp() override {
    // The ini sits beside the executable path and is written before the window is built, so its
    // Journal Folder is the one the folder button opens.
    testfiles::writeBytes(
        dir.filePath("jinglerack.ini"), "[Journal]\nFolder=" + folder.toUtf8() + "\n");
    midi = std::make_unique<ComMidiInModule>(TMidiInput::Backends::JackOnly);
    MainWindowSetup setup;
    setup.executablePath = dir.filePath("jinglerack");
    setup.audio = jackOutput(QStringLiteral("journal-window"));
    window = std::make_unique<TfmMain>(setup, *midi);
    window->setFailureReport([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QString wav
        = synth(dir.path(), "bip.wav", 48000, 2, { "8", "sine", "440", "vol", "0.3" });
    cardwall::Card* card = window->cardSet().lstCards.append();
    card->setCaption("Bip");
    card->setItemText(ctiAudioFileName, wav);
    card->setItemBool(ctiTrigEventClick, true);
  }
  // The window is destroyed before the MIDI module because it was constructed with a reference to
  // that module.
  void TearDown() override {
    window.reset();
    midi.reset();
  }
  void fireAndStop() {
    // This fires card 0 as a click would, then stops it explicitly, so the journal line records
    // the end as stopped.
    window->dispatch().lstCardsCardClick(window->cardSet().lstCards.cardAt(0));
    ASSERT_TRUE(window->theShow().playState().playing);
    window->theShow().ActCardStopExecute();
  }
};

TEST_F(JournalWindow, TheMenuShowsTodaysLinesAsTheyComeAndOpensTheFolder) {
  QSignalSpy written(&window->theShow().journal(), &AsRunLog::written);
  fireAndStop();
  // Each ended sound emits written once. Waiting for the first emission makes sure the line exists
  // before the dialog reads today's lines.
  ASSERT_TRUE(waitUntil([&] { return written.count() == 1; }));

  QList<QUrl> opened;
  int rowsAtOpen = -1, rowsAfterAnother = -1;
  QString note;
  // The zero-delay timer runs once the dialog's modal loop, started by trigger() below, is
  // spinning. If the active modal window is not a TfmJournal, nothing is recorded and the counts
  // stay -1.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<TfmJournal*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // openFolder is replaced so that the button records the URL instead of launching a file
    // browser.
    dialog->openFolder = [&](const QUrl& url) {
      opened << url;
      return true;
    };
    rowsAtOpen = dialog->table()->rowCount();
    note = dialog->note()->text();
    fireAndStop(); // while the dialog is open
    // waitUntil keeps events flowing, so the open dialog can add the new line's row before it is
    // counted.
    waitUntil([&] { return written.count() == 2; });
    rowsAfterAnother = dialog->table()->rowCount();
    // Row 1 is the second sound's line. Columns 3, 6 and 7 hold its caption, how it was fired and
    // how it ended.
    EXPECT_EQ(dialog->table()->item(1, 3)->text(), "Bip");
    EXPECT_EQ(dialog->table()->item(1, 6)->text(), uRes::kFiredClick);
    EXPECT_EQ(dialog->table()->item(1, 7)->text(), uRes::kEndedStopped);
    EXPECT_EQ(dialog->table()->horizontalHeaderItem(8)->text(), "Secondes jouées");
    QTest::mouseClick(dialog->findChild<QPushButton*>("btnOpenFolder"), Qt::LeftButton);
    dialog->reject();
  });
  // trigger() shows the dialog modally and returns only after the callback above has rejected it.
  window->ActJournal()->trigger();

  EXPECT_EQ(rowsAtOpen, 1);
  EXPECT_EQ(rowsAfterAnother, 2) << "the line of a sound that ends while it is open shows";
  EXPECT_EQ(note, QDir::toNativeSeparators(window->theShow().journal().todayFile()));
  EXPECT_EQ(opened, QList<QUrl> { QUrl::fromLocalFile(folder) });
  EXPECT_TRUE(window->ActJournal()->text().startsWith(uRes::kActJournalCaption));
}

} // namespace
