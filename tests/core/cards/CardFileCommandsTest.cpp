// "Ouvrir...", "Sauver", "Sauver sous..." and the prompt for unsaved changes, answered from a
// script, on real files.
#include "cards/CardFileCommands.h"

#include "CardFileFixture.h"
#include "ScriptedDialogs.h"
#include "base/Failures.h"
#include "cards/CardFile.h"

using namespace testfiles;
using Answer = UserDialogs::Answer;

namespace {

// The harness pairs the card set and temporary folder of CardFileHarness with scripted dialogs.
// The commands receive the folder with a trailing slash, which every dialog is expected to show as
// its initial folder. dialogs is declared before commands so it is built first, since commands
// holds it.
struct CommandsHarness : CardFileHarness {
  ScriptedDialogs dialogs;
  CardFileCommands commands { set, dialogs, dir.path() + "/" };

  // A saved file of one card, open and then modified by adding a second card on the wall.
  void openModified(const QString& name) {
    // The file ends up holding one card and the wall two, so reloading the file later tells by
    // count whether a save happened in between.
    addCards({ named("saved") });
    Cards_SaveToFile(set, path(name));
    addCards({ named("added") });
    // Modified is set by hand after adding the second card, so the prompt is sure to be asked.
    set.Cards.Modified = true;
  }
};

struct CardFileCommandsTest : ::testing::Test, CommandsHarness { };

TEST_F(CardFileCommandsTest, WithoutChangesOpenAsksNothingAndLoadsTheChosenFile) {
  addCards({ named("other") });
  Cards_SaveToFile(set, path("other.dat"));
  // Emptying the wall and saving it as Cards.dat leaves that file open with no change, so the Open
  // asks nothing and its dialog is preset on Cards.dat.
  set.lstCards.clear();
  Cards_SaveToFile(set, path("Cards.dat"));
  dialogs.openAnswers = { path("other.dat") };
  commands.ActCardsLoadExecute();
  EXPECT_TRUE(dialogs.confirmMessages.isEmpty()) << "no prompt without changes";
  ASSERT_EQ(dialogs.openCalls.size(), 1u);
  EXPECT_EQ(dialogs.openCalls[0].presetFileName, path("Cards.dat")) << "preset: the open file";
  EXPECT_EQ(dialogs.openCalls[0].filter, "Fichiers Cartouches (*.dat)|*.dat");
  EXPECT_EQ(dialogs.openCalls[0].initialDir, dir.path() + "/");
  EXPECT_EQ(wallCards(), (std::vector<CardValues> { named("other") }));
  // The title carries the file's name without its folder and the card count, in the singular for
  // one card.
  EXPECT_EQ(set.TitleText(), "Jinglerack - other.dat - [1 cartouche]");
}

TEST_F(CardFileCommandsTest, ThePromptNamesTheFileOnItsSecondLine) {
  openModified("show.dat");
  dialogs.confirmAnswers = { Answer::Cancel };
  // Annuler throws EAbort out of the prompt; the recorded title and message are then checked.
  EXPECT_THROW(commands.Cards_ConfirmSave(), EAbort);
  ASSERT_EQ(dialogs.confirmMessages.size(), 1);
  EXPECT_EQ(dialogs.confirmTitles[0], "Confirmer");
  // "\r" is the line break inside the prompt, which puts the quoted file name on the second line.
  EXPECT_EQ(dialogs.confirmMessages[0],
      QString::fromUtf8("Liste des cartouches modifiée.\r"
                        "Sauvegarder dans \"show.dat\" avant "
                        "de continuer ?"));
}

// The prompt's three answers before Open, with the open dialog then cancelled or answered.
TEST_F(CardFileCommandsTest, ThePromptsAnswersBeforeOpen) {
  const struct {
    const char* what;
    Answer answer;
    bool openDialogShown;
    bool savedBeforeOpen;
  } cases[] = {
    { "Oui saves, then the open dialog shows", Answer::Yes, true, true },
    { "Non does not save, then the open dialog shows", Answer::No, true, false },
    { "Annuler ends the command silently", Answer::Cancel, false, false },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds its own harness, so answers, files and cards left by the previous case
    // cannot carry over; the fixture's own harness is not used here.
    CommandsHarness f;
    f.openModified("show.dat");
    f.dialogs.confirmAnswers = { c.answer };
    f.dialogs.openAnswers = { std::nullopt }; // the user then cancels the open dialog
    if (c.answer == Answer::Cancel)
      EXPECT_THROW(f.commands.ActCardsLoadExecute(), EAbort);
    else
      f.commands.ActCardsLoadExecute();
    EXPECT_EQ(f.dialogs.openCalls.size(), c.openDialogShown ? 1u : 0u);
    EXPECT_EQ(f.set.lstCards.count(), 2) << "a cancelled open changes nothing";
    EXPECT_EQ(f.set.Cards.Modified, !c.savedBeforeOpen);
    // Reloading shows what reached the disk: 2 cards when Oui saved first, 1 (the state written by
    // openModified) otherwise.
    Cards_LoadFromFile(f.set, f.path("show.dat"));
    EXPECT_EQ(f.set.lstCards.count(), c.savedBeforeOpen ? 2 : 1) << "what the file holds";
  }
}

// "&Oui" asks for the cards to be saved: cancelling the Save As dialog then abandons the Open
// or the close, as "Annuler" would, instead of losing them.
TEST_F(CardFileCommandsTest, WithNoFileOpenOuiOpensSaveAsAndCancellingItAbandonsTheCaller) {
  // No file is open, so the prompt quotes an empty name and Oui leads to Save As preset on
  // "Cards.dat".
  addCards({ named("new") });
  set.Cards.Modified = true;
  dialogs.confirmAnswers = { Answer::Yes };
  dialogs.saveAnswers = { std::nullopt };
  EXPECT_THROW(commands.ActCardsLoadExecute(), EAbort);
  EXPECT_EQ(dialogs.confirmMessages[0],
      QString::fromUtf8("Liste des cartouches modifiée.\r"
                        "Sauvegarder dans \"\" avant de "
                        "continuer ?"));
  ASSERT_EQ(dialogs.saveCalls.size(), 1u);
  EXPECT_EQ(dialogs.saveCalls[0].presetFileName, "Cards.dat");
  EXPECT_EQ(dialogs.saveCalls[0].defaultExt, "dat");
  EXPECT_EQ(dialogs.saveCalls[0].filter, "Fichiers Cartouches (*.dat)|*.dat");
  EXPECT_EQ(dialogs.saveCalls[0].initialDir, dir.path() + "/");
  EXPECT_TRUE(dialogs.openCalls.empty()) << "the Open must stop after the cancelled Save As";
  EXPECT_TRUE(set.Cards.Modified);
  EXPECT_EQ(wallCards(), (std::vector<CardValues> { named("new") }));

  dialogs.confirmAnswers = { Answer::Yes };
  dialogs.saveAnswers = { std::nullopt };
  // Cards_ConfirmSave, used by the close, takes the same path and throws EAbort after the
  // cancelled Save As.
  EXPECT_THROW(commands.Cards_ConfirmSave(), EAbort) << "the close must stop too";

  dialogs.confirmAnswers = { Answer::Yes };
  dialogs.saveAnswers = { path("new.dat") };
  dialogs.openAnswers = { std::nullopt };
  // Once Save As gets a path, the save goes through, Modified is cleared and the Open continues to
  // its own dialog.
  EXPECT_NO_THROW(commands.ActCardsLoadExecute()) << "once saved, the Open goes on";
  EXPECT_EQ(dialogs.openCalls.size(), 1u);
  EXPECT_FALSE(set.Cards.Modified);
}

TEST_F(CardFileCommandsTest, SaveWritesTheOpenFileWithoutDialogOrSaveAsWhenItIsGone) {
  openModified("show.dat");
  commands.ActCardsSaveExecute();
  EXPECT_TRUE(dialogs.saveCalls.empty());
  EXPECT_FALSE(set.Cards.Modified);
  EXPECT_EQ(set.TitleText(), "Jinglerack - show.dat - [2 cartouches]");

  // With the open file removed, Save falls back to Save As, and FileName follows the chosen path.
  QFile::remove(path("show.dat"));
  dialogs.saveAnswers = { path("elsewhere.dat") };
  commands.ActCardsSaveExecute();
  EXPECT_EQ(dialogs.saveCalls.size(), 1u) << "a vanished file is saved through Save As";
  EXPECT_EQ(set.Cards.FileName, path("elsewhere.dat"));
  EXPECT_TRUE(QFileInfo::exists(path("elsewhere.dat")));
}

// A show opened from a USB stick that was pulled: "Sauver" says so and offers "Sauver sous..."
// on the show's own name in the nearest folder left, never on the default show beside it.
TEST_F(CardFileCommandsTest, SaveOfAShowWhoseFolderIsGoneOffersItsOwnNameAndKeepsOtherShows) {
  addCards({ named("défaut") });
  // The default show is written first and its bytes kept, so later steps can check whether it was
  // replaced.
  Cards_SaveToFile(set, path("Cards.dat"));
  const QByteArray defaultShow = readBytes(path("Cards.dat"));
  set.lstCards.clear();
  ASSERT_TRUE(QDir(dir.path()).mkpath("usb/Spectacles"));
  const QString gala = path("usb/Spectacles/Gala.dat");
  openModified("usb/Spectacles/Gala.dat");
  // Removing "usb" takes the show's whole folder chain with it; the nearest folder left is the
  // temporary folder, which gives a preset of path("Gala.dat").
  ASSERT_TRUE(QDir(path("usb")).removeRecursively());

  dialogs.saveAnswers = { std::nullopt };
  // With Save As cancelled, Save returns false and the cards stay modified.
  EXPECT_FALSE(commands.ActCardsSaveExecute());
  EXPECT_EQ(dialogs.messages,
      QStringList {
          "Le dossier de " + gala + " n'existe plus.\rChoisissez où sauver les cartouches." });
  ASSERT_EQ(dialogs.saveCalls.size(), 1u);
  EXPECT_EQ(dialogs.saveCalls[0].presetFileName, path("Gala.dat"))
      << "its own name, nearest folder";
  EXPECT_EQ(dialogs.saveCalls[0].initialDir, dir.path() + "/");
  EXPECT_TRUE(set.Cards.Modified);

  // The operator picks the default show anyway: replacing it asks, and "Non" keeps it.
  dialogs.saveAnswers = { path("Cards.dat"), std::nullopt };
  dialogs.yesNoAnswers = { false };
  EXPECT_FALSE(commands.ActCardsSaveAsExecute());
  EXPECT_EQ(dialogs.confirmMessages.last(),
      "Le fichier " + path("Cards.dat") + " existe déjà.\rVoulez-vous le remplacer ?");
  ASSERT_EQ(dialogs.saveCalls.size(), 3u);
  EXPECT_EQ(dialogs.saveCalls[2].presetFileName, path("Cards.dat")) << "back to the dialog";
  EXPECT_EQ(readBytes(path("Cards.dat")), defaultShow) << "the default show was overwritten";
  EXPECT_TRUE(set.Cards.Modified);

  dialogs.saveAnswers = { path("Cards.dat") };
  dialogs.yesNoAnswers = { true };
  EXPECT_TRUE(commands.ActCardsSaveAsExecute()) << "\"Oui\" replaces it";
  EXPECT_NE(readBytes(path("Cards.dat")), defaultShow);
  EXPECT_FALSE(set.Cards.Modified);

  // Gala.dat does not exist in the temporary folder, so no replace question is asked and no yes/no
  // answer is needed.
  dialogs.saveAnswers = { path("Gala.dat") };
  EXPECT_TRUE(commands.ActCardsSaveAsExecute()) << "a new name asks nothing";
  EXPECT_EQ(set.Cards.FileName, path("Gala.dat"));
}

TEST_F(CardFileCommandsTest, CancellingSaveAsWritesNothing) {
  addCards({ named("a") });
  set.Cards.Modified = true;
  dialogs.saveAnswers = { std::nullopt };
  commands.ActCardsSaveAsExecute();
  EXPECT_TRUE(set.Cards.Modified);
  // An empty list of expected names means the folder must hold no file at all.
  EXPECT_EQ(strayFiles(dir.path(), {}), QStringList());
}

// The close sequence asks the same prompt: Oui saves, Non goes on, Annuler and a failed save
// abandon the close.
TEST_F(CardFileCommandsTest, ThePromptsAnswersAtClose) {
  openModified("show.dat");
  dialogs.confirmAnswers = { Answer::No };
  // Non lets the close go on without writing, so Modified stays true.
  EXPECT_NO_THROW(commands.Cards_ConfirmSave());
  EXPECT_TRUE(set.Cards.Modified);

  dialogs.confirmAnswers = { Answer::Yes };
  EXPECT_NO_THROW(commands.Cards_ConfirmSave());
  EXPECT_FALSE(set.Cards.Modified);

  // No answer is queued here: with no change left, the prompt is not shown, which the empty answer
  // list confirms.
  EXPECT_NO_THROW(commands.Cards_ConfirmSave()) << "nothing to ask once saved";
  EXPECT_TRUE(dialogs.confirmAnswers.empty());

  set.Cards.Modified = true;
  QFile::remove(path("show.dat"));
  QDir(dir.path()).mkdir("show.dat"); // Save As will be pointed at a folder: the save fails
  dialogs.confirmAnswers = { Answer::Yes };
  dialogs.saveAnswers = { path("show.dat") };
  // A failed write throws EJinglerack rather than EAbort, and Modified stays true, so the close
  // stops without losing the changes.
  EXPECT_THROW(commands.Cards_ConfirmSave(), EJinglerack) << "the close must not go on";
  EXPECT_TRUE(set.Cards.Modified);
}

// A card file from Windows (Windows-1252) gets a name it cannot hold; "Sauver" asks, and each
// answer leaves a file that reads as it says.
TEST_F(CardFileCommandsTest, SauverKeepsAWindowsFileAndAsksBeforeChangingWhatItCannotHold) {
  // The file's bytes are Windows-1252; the assertion after loading shows they are read back as
  // "Générique".
  const QByteArray windowsFile = "[CardsCount]\r\nCount=1\r\n[Card_001]\r\nName=Intro\r\n"
                                 "AudioFileName=D:\\Autre\\Sons\\G\xE9n\xE9rique.wav\r\n";
  const QString generique = QString::fromUtf8("D:\\Autre\\Sons\\Générique.wav");
  const struct {
    const char* what;
    // The answer is an index into the offered choices, in the order checked below: 0 is "Garder
    // Windows-1252", 1 is "Écrire en UTF-8".
    int answer; // 0 keep Windows-1252, 1 UTF-8, -1 Annuler
    QByteArray nameBytes, pathBytes; // as stored in the file afterwards
  } cases[] = {
    { "kept in Windows-1252", 0, "Name=Intro ? ?", "G\xE9n\xE9rique.wav" },
    { "written in UTF-8", 1, "Name=Intro \xCE\xA9 \xE2\x98\x85", "G\xC3\xA9n\xC3\xA9rique.wav" },
    { "Annuler", -1, "Name=Intro\r", "G\xE9n\xE9rique.wav" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(path("show.dat"), windowsFile);
    Cards_LoadFromFile(set, path("show.dat"));
    ASSERT_EQ(set.lstCards.cardAt(0)->itemText(ctiAudioFileName), generique);
    // Ω and ★ have no Windows-1252 byte, which is what makes "Sauver" ask; the message lists
    // exactly these characters.
    set.lstCards.cardAt(0)->setCaption(QString::fromUtf8("Intro Ω ★"));
    set.Cards.Modified = true;
    dialogs.choiceAnswers = { c.answer };
    // The fixture's dialogs serve every case of the loop, so the records of the previous case are
    // cleared first.
    dialogs.choiceCalls.clear();
    dialogs.choiceMessages.clear();
    if (c.answer < 0)
      EXPECT_THROW(commands.ActCardsSaveExecute(), EAbort);
    else
      EXPECT_TRUE(commands.ActCardsSaveExecute());

    ASSERT_EQ(dialogs.choiceCalls.size(), 1u);
    EXPECT_EQ(dialogs.choiceCalls[0],
        QStringList({ "Garder Windows-1252", QString::fromUtf8("Écrire en UTF-8") }));
    EXPECT_TRUE(dialogs.choiceMessages[0].contains("\"show.dat\""));
    EXPECT_TRUE(dialogs.choiceMessages[0].contains(QString::fromUtf8(": Ω ★\r")))
        << dialogs.choiceMessages[0].toStdString();
    const QByteArray saved = readBytes(path("show.dat"));
    EXPECT_TRUE(saved.contains(c.nameBytes)) << saved.toStdString();
    EXPECT_TRUE(saved.contains(c.pathBytes)) << saved.toStdString();
    // Only Annuler leaves the change in place, because both other answers write the file.
    EXPECT_EQ(set.Cards.Modified, c.answer < 0) << "only a save clears the change";
    if (c.answer < 0) {
      EXPECT_EQ(saved, windowsFile) << "Annuler writes nothing";
    }
  }
}

// é and € both exist in Windows-1252 (€ as byte 0x80), so the save keeps that encoding and asks
// nothing.
TEST_F(CardFileCommandsTest, AWindowsFileThatHoldsEveryCharacterIsSavedWithoutAQuestion) {
  writeBytes(path("show.dat"), "[CardsCount]\r\nCount=1\r\n[Card_001]\r\nName=Caf\xE9\r\n");
  Cards_LoadFromFile(set, path("show.dat"));
  EXPECT_EQ(set.Cards.Encoding, ini::TextEncoding::Windows1252);
  set.lstCards.cardAt(0)->setCaption(QString::fromUtf8("Générique €"));
  EXPECT_TRUE(commands.ActCardsSaveExecute());
  EXPECT_TRUE(dialogs.choiceCalls.empty());
  EXPECT_TRUE(readBytes(path("show.dat")).contains("Name=G\xE9n\xE9rique \x80\r\n"));
}

} // namespace
