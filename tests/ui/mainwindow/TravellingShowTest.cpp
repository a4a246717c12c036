// A show made on Windows, opened here through the real window on JACK: its cards play from the
// files copied beside it, Save writes back exactly what was read, "Fichiers manquants..."
// relinks what was moved, and "Rassembler le spectacle..." makes a folder that plays from
// anywhere.
#include "AudioFixtures.h"
#include "FileTestSupport.h"
#include "JackCapture.h"
#include "ScriptedDialogs.h"
#include "WaitUntil.h"
#include "cardeditor/TfmCard.h"
#include "cards/CardTemplate.h"
#include "cards/MissingFiles.h"
#include "mainwindow/TfmMain.h"
#include "missingfiles/TfmMissingFiles.h"
#include "triggers/ComMidiInModule.h"
#include "wallview/CardWallView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace AudioFixtures;
using testfiles::readBytes;
using testfiles::writeBytes;

namespace {

// The name written in decomposed form: each é is an e followed by a combining acute accent. The
// card file holds the precomposed é, so the lookup has to match across the two forms.
const QString kGeneriqueNfd = QString::fromUtf8("Ge\xCC\x81ne\xCC\x81rique.wav");

// Windows-1252, CRLF, accents, the Windows machine's paths and case.
const QByteArray kWindowsShow
    = "[CardsCount]\r\nCount=3\r\n"
      "[Card_001]\r\nName=G\xE9n\xE9rique\r\nRem1=-\r\nRem2=-\r\n"
      "AudioFileName=C:\\Spectacle\\SONS\\G\xE9n\xE9rique.wav\r\n"
      "LogoFileName=C:\\Spectacle\\Images\\LOGO.JPG\r\nCardTrigEventKeyboard=0\r\n"
      "CardTrigEventKeyboardShortcut=\r\nTrigEventClick=1\r\nTrigEventDblClickNeeded=0\r\n"
      "TrigEventMidiIn=1\r\nTrigEventMidiInChannel=1\r\nTrigEventMidiInNote=60\r\n"
      "[Card_002]\r\nName=Applaudissements\r\nRem1=-\r\nRem2=-\r\n"
      "AudioFileName=Sons\\applause.WAV\r\nLogoFileName=\r\nCardTrigEventKeyboard=1\r\n"
      "CardTrigEventKeyboardShortcut=F2\r\nTrigEventClick=1\r\nTrigEventDblClickNeeded=1\r\n"
      "TrigEventMidiIn=1\r\nTrigEventMidiInChannel=1\r\nTrigEventMidiInNote=61\r\n"
      "[Card_003]\r\nName=Absent\r\nRem1=-\r\nRem2=-\r\n"
      "AudioFileName=C:\\Spectacle\\Sons\\Absent.wav\r\nLogoFileName=\r\n"
      "CardTrigEventKeyboard=0\r\nCardTrigEventKeyboardShortcut=\r\nTrigEventClick=1\r\n"
      "TrigEventDblClickNeeded=1\r\nTrigEventMidiIn=1\r\nTrigEventMidiInChannel=1\r\n"
      "TrigEventMidiInNote=62\r\n";

// Runs `answer` on the first visible dialog of that type once the command has opened it.
template <class Dialog> void whenShown(std::function<void(Dialog&)> answer) {
  // The command that opens the dialog blocks until the dialog closes, so the answer has to come
  // from the event loop. A heap timer polls every 20 ms for a visible dialog of the requested
  // type, then disposes of itself.
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible()) {
        // The timer is stopped before `answer` runs, so a dialog that is still visible on the next
        // tick is not answered a second time.
        timer->stop();
        timer->deleteLater();
        answer(*dialog);
        return;
      }
  });
  timer->start();
}

// The members are initialised in declaration order, so `show` and `cards` are built from `root`
// once it exists. Each test writes the show in SetUp, then calls open() to start the window on it.
struct TravellingShow : ::testing::Test {
  QTemporaryDir root;
  QString show = root.filePath("Spectacle");
  QString cards = show + "/Cards.dat";
  ScriptedDialogs dialogs;
  // The player's JACK client is named "travel". heard() connects its capture to this client by
  // that name.
  AudioOutputOptions audio = jackOutput(QStringLiteral("travel"));
  std::unique_ptr<ComMidiInModule> midi;
  std::unique_ptr<TfmMain> window;
  QString generique, applause;

  // The files on disk differ from what the card file stores. The first sound has a decomposed
  // name, while the card has precomposed é. The second is "Applause.wav", while the card has
  // "applause.WAV". The logo is "Logo.jpg", while the card has "LOGO.JPG". The third card's sound
  // is never created.
  void SetUp() override {
    QDir().mkpath(show + "/Sons");
    QDir().mkpath(show + "/Images");
    generique = synth(show + "/Sons", "g.wav", 48000, 2, { "1", "whitenoise", "vol", "0.4" });
    ASSERT_TRUE(QFile::rename(generique, show + "/Sons/" + kGeneriqueNfd)); // as a Mac stores it
    generique = show + "/Sons/" + kGeneriqueNfd;
    applause = synth(show + "/Sons", "Applause.wav", 48000, 2, { "1", "pinknoise", "vol", "0.4" });
    QImage logo(40, 30, QImage::Format_RGB32);
    logo.fill(Qt::darkGreen);
    ASSERT_TRUE(logo.save(show + "/Images/Logo.jpg", "JPEG"));
    writeBytes(cards, kWindowsShow);
  }
  // Builds a new MIDI module and window on `cardFile` each time it is called. The program's folder
  // is kept apart from the show's folder, so nothing is found just because it sits beside the
  // program.
  void open(const QString& cardFile) {
    midi = std::make_unique<ComMidiInModule>(TMidiInput::Backends::JackOnly);
    MainWindowSetup setup;
    QDir().mkpath(root.filePath("programme"));
    setup.executablePath = root.filePath("programme/jinglerack");
    setup.audio = audio;
    setup.dialogs = &dialogs;
    setup.cardFile = cardFile;
    window = std::make_unique<TfmMain>(setup, *midi);
    window->setFailureReport([](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The files are found off the window's thread: the wall shows the cards first.
    ASSERT_TRUE(window->cardSet().Cards_WaitForPaths());
  }
  // The window is destroyed before the MIDI module it was built with.
  void TearDown() override {
    window.reset();
    midi.reset();
  }
  cardwall::Card* card(int position) { return window->cardSet().lstCards.cardAt(position); }

  // Fires with `fire` and tells whether the file was heard, a tenth of a second in.
  bool heard(const QString& file, const std::function<void()>& fire) {
    // Listens on a second JACK client named "ear" that takes the player's outputs. If that cannot
    // be set up, the result is "not heard".
    JackCapture capture(jackOutput(QStringLiteral("ear")).clientName);
    if (!capture.isValid() || !capture.connectFrom(audio.clientName)) return false;
    capture.start();
    fire();
    // The one-second sound and a little more.
    const bool ended = waitUntil([&] { return capture.frameCount() >= 60000; }, 10000);
    capture.stop();
    const Stereo sound = decode(file);
    // The first 4800 samples (0.1 s at 48 kHz) are dropped, so the search looks for the body of
    // the decoded sound in the captured left channel. A negative result from find() means it was
    // not found.
    const std::vector<float> tenthIn(sound.left.begin() + 4800, sound.left.end());
    return ended && find(capture.left(), tenthIn) >= 0;
  }
  // Whether the card's sound-file line shows dark red.
  bool soundLineRed(int position) {
    // Grabs the pixels of the card's sound line as drawn. Any pixel with red above 0x60 and green
    // and blue below 0x30 counts as dark red: for example (0x80, 0x10, 0x10) does, while black
    // text (0, 0, 0) does not.
    const QRect line = window->lstCards()->itemRect(position, ctiAudioFileName);
    const QImage image = window->lstCards()->viewport()->grab(line).toImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 0x60 && c.green() < 0x30 && c.blue() < 0x30) return true;
      }
    return false;
  }
};

} // namespace

// There are three cases. Card 0 has an absolute Windows path that must be resolved in the show's
// folder, card 1 has a relative path, and card 2 has a file that exists nowhere.
TEST_F(TravellingShow, AWindowsShowPlaysFromTheFilesBesideItAndSavesBackAsItCame) {
  open(cards);
  ASSERT_EQ(window->cardSet().lstCards.count(), 3);
  // The stored "C:\Spectacle\Images\LOGO.JPG" resolves to the file beside the show, with the case
  // it has on disk.
  EXPECT_EQ(card(0)->itemPictureFile(ctiLogoPicture), show + "/Images/Logo.jpg");
  EXPECT_FALSE(soundLineRed(0));
  EXPECT_FALSE(soundLineRed(1));
  EXPECT_TRUE(soundLineRed(2)) << "a sound that will not play shows in dark red";
  window->cardSet().Card_Select(card(2));
  // The hint of "Jouer" quotes the missing path exactly as the card file stores it, backslashes
  // included.
  EXPECT_EQ(window->actions().ActCardPlay->toolTip(),
      QString::fromUtf8("Jouer cartouche [Absent] - fichier introuvable : "
                        "C:\\Spectacle\\Sons\\Absent.wav"));

  cardwall::CardWallView* wall = window->lstCards();
  // Card 0 has TrigEventDblClickNeeded=0, so a single click on its caption fires it.
  EXPECT_TRUE(heard(generique, [&] {
    QTest::mouseClick(wall->viewport(), Qt::LeftButton, {}, wall->captionRect(0).center());
  })) << "a click on the first card (tail, case, NFD name) must play its sound";
  // Card 1 has CardTrigEventKeyboard=1 with the shortcut F2.
  EXPECT_TRUE(heard(applause, [&] { QTest::keyClick(wall, Qt::Key_F2); }))
      << "F2 (a relative Windows path in another case) must play its sound";

  // The card editor finds them as the wall does: no "Fichier non localisé", a preview.
  for (const int position : { 0, 2 }) {
    // Only card 2 should warn of a missing sound, and only card 0 has a logo to preview. Rejecting
    // the dialog leaves the card untouched.
    bool audioWarned = false, preview = false;
    window->cardSet().Card_Select(card(position));
    window->cardCommands().setRunDialog([&](TfmCard& dialog) {
      audioWarned = !dialog.lblAudioFileNotFound()->isHidden();
      preview = !dialog.imgLogo()->pixmap().isNull();
      return int(QDialog::Rejected);
    });
    window->actions().ActCardEdit->trigger();
    EXPECT_EQ(audioWarned, position == 2) << "card " << position;
    EXPECT_EQ(preview, position == 0) << "card " << position;
  }

  // Byte-for-byte equality means the Windows-1252 text, CRLF line ends, stored paths and key order
  // all come back unchanged.
  window->actions().ActCardsSave->trigger();
  EXPECT_EQ(readBytes(cards), kWindowsShow) << "Save writes back exactly what was read";
}

TEST_F(TravellingShow, FichiersManquantsRelinksMovedFilesIntoTheCardsUntilSaved) {
  // Two candidates for "Absent.wav" are placed on the disk, differing in folder and case, so the
  // dialog has a choice to offer and to order.
  const QString disk = root.filePath("Disque");
  QDir().mkpath(disk + "/Sons");
  QDir().mkpath(disk + "/Archives");
  QFile::copy(applause, disk + "/Sons/absent.wav");
  QFile::copy(applause, disk + "/Archives/Absent.WAV");
  open(cards);

  // Annuler changes nothing.
  dialogs.folderAnswers = { disk };
  // The answer is armed before the trigger because the trigger returns only after the dialog
  // closes. `folderAnswers` supplies the folder that the scripted folder dialog returns.
  whenShown<TfmMissingFiles>([](TfmMissingFiles& dialog) { dialog.reject(); });
  window->ActCardsMissing()->trigger();
  EXPECT_EQ(card(2)->itemText(ctiAudioFileName), "C:\\Spectacle\\Sons\\Absent.wav");
  EXPECT_FALSE(window->cardSet().Cards.Modified);

  dialogs.folderAnswers = { disk };
  QStringList offered;
  whenShown<TfmMissingFiles>([&](TfmMissingFiles& dialog) {
    QComboBox* choice = dialog.choiceAt(0);
    for (int i = 0; i < choice->count(); ++i)
      offered << choice->itemText(i);
    // Index 1 is the second candidate, not the first one offered, so the test shows that the
    // operator's choice is the one written into the card.
    choice->setCurrentIndex(1);
    dialog.findChild<QPushButton*>("btnOK")->click();
  });
  window->ActCardsMissing()->trigger();
  // The third entry is the "leave as is" option that follows the found files.
  EXPECT_EQ(offered,
      (QStringList { disk + "/Sons/absent.wav", disk + "/Archives/Absent.WAV",
          QString::fromUtf8("(laisser tel quel)") }))
      << "the file in a \"Sons\" folder comes first";
  EXPECT_EQ(card(2)->itemText(ctiAudioFileName), disk + "/Archives/Absent.WAV");
  EXPECT_TRUE(window->cardSet().Cards.Modified);
  EXPECT_FALSE(soundLineRed(2));
  // The relink lives only in the loaded cards and marks them modified. The file on disk stays
  // byte-identical until a save.
  EXPECT_EQ(readBytes(cards), kWindowsShow) << "nothing is saved until Sauver";
}

TEST_F(TravellingShow, RassemblerMakesAFolderThatPlaysOnceMovedElsewhere) {
  open(cards);
  // The scripted folder dialog names a copy folder that does not exist yet.
  dialogs.folderAnswers = { root.filePath("Copie") };
  window->ActCardsCollect()->trigger();
  ASSERT_FALSE(dialogs.messages.isEmpty());
  EXPECT_TRUE(dialogs.messages.last().startsWith(QString::fromUtf8("Spectacle rassemblé")))
      << dialogs.messages.last().toStdString();
  // Card 2's file could not be copied, so the summary names its stored Windows path.
  EXPECT_TRUE(dialogs.messages.last().contains("C:\\Spectacle\\Sons\\Absent.wav"))
      << "the summary lists what was missing";
  EXPECT_EQ(readBytes(cards), kWindowsShow) << "the original is never modified";

  QDir().mkpath(root.filePath("Ailleurs"));
  // Moving the whole copied folder elsewhere proves the copy refers to its sounds relative to
  // itself.
  ASSERT_TRUE(QDir().rename(root.filePath("Copie"), root.filePath("Ailleurs/Gala")));
  dialogs.openAnswers = { root.filePath("Ailleurs/Gala/Cards.dat") };
  window->actions().ActCardsLoad->trigger();
  ASSERT_TRUE(window->cardSet().Cards_WaitForPaths());
  ASSERT_EQ(window->cardSet().Cards.FileName, root.filePath("Ailleurs/Gala/Cards.dat"));
  // The collected card now stores a relative path with the file's actual case, in place of the
  // original's "Sons\applause.WAV".
  EXPECT_EQ(card(1)->itemText(ctiAudioFileName), "Sons\\Applause.wav");
  EXPECT_TRUE(heard(applause, [&] { QTest::keyClick(window->lstCards(), Qt::Key_F2); }))
      << "the moved copy must play";
}

// The show's files are followed while it is open: a sound deleted or renamed away turns its card
// dark red, names itself in the hint of "Jouer" and in "Fichiers manquants...", and its card
// comes back, and plays, once the file is back; all without a fire.
TEST_F(TravellingShow, AFileGoneWhileTheShowIsOpenIsSeenAndItsReturnToo) {
  open(cards);
  const QString stored = "Sons\\applause.WAV";
  ASSERT_EQ(card(1)->itemText(ctiAudioFileName), stored);
  ASSERT_FALSE(soundLineRed(1));
  // A spare copy outside the show, used to restore the sound after it is deleted.
  const QString kept = root.filePath("kept.wav");
  ASSERT_TRUE(QFile::copy(applause, kept));
  CardSet& set = window->cardSet();
  // True while "Fichiers manquants..." would list card 1's sound under the text the card stores.
  const auto missingListed = [&] {
    for (const cardpaths::MissingFile& file : cardpaths::Cards_ListMissingFiles(set))
      if (file.stored == stored) return true;
    return false;
  };
  struct Gone {
    const char* how;
    std::function<bool()> away, back;
  };
  // Each way brings the file back at the end, so the next way starts from a present sound.
  const Gone ways[] = {
    { "deleted", [&] { return QFile::remove(applause); },
        [&] { return QFile::copy(kept, applause); } },
    { "renamed away", [&] { return QFile::rename(applause, applause + ".old"); },
        [&] { return QFile::rename(applause + ".old", applause); } },
  };
  for (const Gone& way : ways) {
    ASSERT_TRUE(way.away()) << way.how;
    // The change is noticed without any fire, so the test waits for the repaint rather than
    // checking at once.
    EXPECT_TRUE(waitUntil([&] { return soundLineRed(1); })) << way.how << ": the card stays black";
    EXPECT_TRUE(set.Card_SoundMissing(*card(1))) << way.how;
    EXPECT_TRUE(missingListed()) << way.how << ": \"Fichiers manquants...\" must list it";
    set.Card_Select(card(1));
    EXPECT_TRUE(window->actions().ActCardPlay->toolTip().contains(stored)) << way.how;

    ASSERT_TRUE(way.back()) << way.how;
    EXPECT_TRUE(waitUntil([&] { return !soundLineRed(1); })) << way.how << ": back, still red";
    EXPECT_FALSE(missingListed()) << way.how;
    EXPECT_FALSE(window->actions().ActCardPlay->toolTip().contains(stored)) << way.how;
  }
  // Played after both removals and returns, so the card still fires from the restored file.
  EXPECT_TRUE(heard(applause, [&] { QTest::keyClick(window->lstCards(), Qt::Key_F2); }))
      << "the card plays its file once it is back";
}
