// A search folder on a share that stopped answering: every lookup under it takes half a minute
// (the slow-share shim, preloaded into this test). The window must still come up at once, find
// the files beside the card file, say once that the folder does not answer, fire a card whose
// file is missing without looking anywhere, and close without waiting for the share.
#include "FileTestSupport.h"
#include "ScriptedDialogs.h"
#include "WaitUntil.h"
#include "cards/CardTemplate.h"
#include "mainwindow/TfmMain.h"
#include "triggers/ComMidiInModule.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using testfiles::writeBytes;

// This test runs under the shim: started without it, it starts itself again with it, before
// anything else runs (glibc gives constructors the program's arguments).
__attribute__((constructor)) static void underTheSlowShare(int, char** argv, char**) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload && std::strstr(preload, JR_SLOWFS_SHIM)) return;
  ::setenv("LD_PRELOAD", JR_SLOWFS_SHIM, 1);
#if defined(__SANITIZE_ADDRESS__)
  // GCC's sanitizer runtime, a shared library, refuses to start behind a preloaded library
  // unless told that the order is meant (tests/support/SlowShare.h says why that is safe);
  // clang's, linked into the program, makes no such check.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  ::setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
  ::execv("/proc/self/exe", argv);
}

namespace {

// No lookup under it ever ends within a test; it need not even exist.
const QString kSilentShare = QStringLiteral("/jr-slow-share/Sons");

const QByteArray kShow = "[CardsCount]\r\nCount=2\r\n"
                         "[Card_001]\r\nName=Ici\r\nAudioFileName=Sons\\Ici.wav\r\n"
                         "TrigEventClick=1\r\n"
                         "[Card_002]\r\nName=Perdu\r\nAudioFileName=C:\\Gala\\Sons\\Perdu.wav\r\n"
                         "TrigEventClick=1\r\n";

TEST(SlowSearchFolder, TheWindowComesAtOnceAndTheShareIsSkippedAndNamedOnce) {
  ASSERT_STREQ(std::getenv("JR_SLOWFS_DELAY_MS"), nullptr) << "lookups must take 30 s here";
  QTemporaryDir root;
  QDir().mkpath(root.filePath("programme"));
  QDir().mkpath(root.filePath("show/Sons"));
  writeBytes(root.filePath("show/Sons/Ici.wav"), "RIFF");
  writeBytes(root.filePath("show/Cards.dat"), kShow);
  writeBytes(root.filePath("programme/jinglerack.ini"),
      "[Paths]\nSearchFolders=" + kSilentShare.toUtf8() + "\n");

  ScriptedDialogs dialogs;
  ComMidiInModule midi { TMidiInput::Backends::JackOnly };
  MainWindowSetup setup;
  setup.executablePath = root.filePath("programme/jinglerack");
  setup.audio.backend = AudioOutputOptions::Backend::None;
  setup.dialogs = &dialogs;
  setup.cardFile = root.filePath("show/Cards.dat");

  QElapsedTimer clock;
  clock.start();
  auto window = std::make_unique<TfmMain>(setup, midi);
  QSignalSpy said(&window->cardSet(), &CardSet::folderSilent);
  window->show();
  QCoreApplication::processEvents();
  EXPECT_LT(clock.elapsed(), 5000) << "the window waited for the share";
  ASSERT_EQ(window->cardSet().lstCards.count(), 2);

  CardSet& cards = window->cardSet();
  const cardwall::Card& here = *cards.lstCards.cardAt(0);
  const cardwall::Card& lost = *cards.lstCards.cardAt(1);
  ASSERT_TRUE(waitUntil([&] { return cards.Card_SoundMissing(lost); }, 10000))
      << "the share must be given up after its deadline";
  EXPECT_EQ(cards.filePaths.fileToOpen(here.itemText(ctiAudioFileName)),
      root.filePath("show/Sons/Ici.wav"));
  ASSERT_EQ(said.count(), 1);
  EXPECT_TRUE(said.at(0).at(0).toString().contains(kSilentShare));
  EXPECT_TRUE(said.at(0).at(0).toString().contains(QString::fromUtf8("ne répond pas")));

  // A fire of the missing card looks nowhere.
  cards.Card_Select(cards.lstCards.cardAt(1));
  clock.restart();
  window->actions().ActCardPlay->trigger();
  QCoreApplication::processEvents();
  EXPECT_LT(clock.elapsed(), 2000) << "a fire of a missing card waited for the share";

  // "Fichiers manquants..." pointed at the share: said, not waited for.
  dialogs.folderAnswers = { QStringLiteral("/jr-slow-share/Disque") };
  clock.restart();
  window->ActCardsMissing()->trigger();
  EXPECT_LT(clock.elapsed(), 5000) << "the search waited for the share";
  ASSERT_FALSE(dialogs.messages.isEmpty());
  EXPECT_TRUE(dialogs.messages.last().contains("/jr-slow-share/Disque"))
      << dialogs.messages.last().toStdString();

  // Changes in the show's folder bring new passes; the share is not named again.
  writeBytes(root.filePath("show/Sons/Autre.wav"), "RIFF");
  QTest::qWait(int(cardpaths::PathWatch::kSettleTime.count()) + 1500);
  EXPECT_EQ(said.count(), 1) << "a folder that does not answer is said once";

  clock.restart();
  window.reset();
  EXPECT_LT(clock.elapsed(), 2000) << "closing waited for the share";
}

} // namespace
