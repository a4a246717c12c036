// jinglerack-check, the program operators run before doors open, on real card files.
#include "FileTestSupport.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testfiles::writeBytes;

namespace {

// exitCode is -1 when the tool did not exit normally, as on a crash or a signal; out holds only
// its standard output, read as UTF-8.
struct CheckRun {
  int exitCode;
  QString out;
};

// Runs the built jinglerack-check with the given arguments and waits up to 30 s; standard error is
// not kept. The static cache folder is shared by every run in the test process and removed when
// the process ends.
CheckRun check(const QStringList& arguments) {
  // The loudness figures the tool caches go to a folder of the tests', not the user's.
  static QTemporaryDir cache;
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(JR_BIN_DIR "/jinglerack-check"), arguments);
  process.waitForFinished(30000);
  return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
    QString::fromUtf8(process.readAllStandardOutput()) };
}

// A short silent 16-bit stereo WAV file.
void writeWav(const QString& path) {
  // 4410 frames at 44100 Hz make a tenth of a second, each frame 4 bytes (two 16-bit samples).
  const int frames = 4410;
  // The four bytes after RIFF are overwritten below with the final size.
  QByteArray wav("RIFF....WAVEfmt ");
  auto le32 = [&wav](quint32 v) {
    v = qToLittleEndian(v);
    wav.append(reinterpret_cast<const char*>(&v), 4);
  };
  auto le16 = [&wav](quint16 v) {
    v = qToLittleEndian(v);
    wav.append(reinterpret_cast<const char*>(&v), 2);
  };
  // The fmt chunk is 16 bytes: PCM (1), 2 channels, 44100 Hz, 176400 bytes per second, 4 bytes per
  // frame and 16 bits.
  le32(16), le16(1), le16(2), le32(44100), le32(44100 * 4), le16(4), le16(16);
  wav.append("data");
  // The data chunk is 17640 zero bytes, which is silence in 16-bit PCM.
  le32(frames * 4);
  wav.append(QByteArray(frames * 4, '\0'));
  // This is everything after the first 8 bytes: 12 + 8 + 16 + 8 + 17640 = 17684 bytes in all, so
  // 17676.
  const quint32 riffSize = qToLittleEndian<quint32>(wav.size() - 8);
  wav.replace(4, 4, reinterpret_cast<const char*>(&riffSize), 4);
  writeBytes(path, wav);
}

// The section number is padded to three digits, so 7 gives [Card_007]; the key lines passed here
// end in CRLF like the section line.
QByteArray card(int number, const QByteArray& keys) {
  return QStringLiteral("[Card_%1]\r\n").arg(number, 3, 10, QLatin1Char('0')).toLatin1() + keys;
}

// Each test gets a fresh temporary folder with a silent jingle.wav in it, and the path where its
// card file goes.
struct CheckTool : ::testing::Test {
  QTemporaryDir dir;
  QString cards = dir.filePath("Cards.dat");
  void SetUp() override { writeWav(dir.filePath("jingle.wav")); }
  // Gives an absolute AudioFileName line for a file in the test's folder, whether that file exists
  // or not.
  QByteArray audio(const char* name) {
    return "AudioFileName=" + dir.filePath(name).toUtf8() + "\r\n";
  }
};

// Two cards both play the existing jingle; the first has the key F1 and note 60, and the second
// names no note.
TEST_F(CheckTool, AGoodFileListsItsCardsAndExitsWithZero) {
  writeBytes(cards,
      "[CardsCount]\r\nCount=2\r\n"
          + card(1,
              "Name=G\xE9n\xE9rique\r\n" + audio("jingle.wav")
                  + "CardTrigEventKeyboardShortcut=F1\r\nTrigEventMidiInNote=60\r\n")
          + card(2, "Name=Pub\r\n" + audio("jingle.wav") + "TrigEventMidiIn=0\r\n"));
  const CheckRun run = check({ cards });
  EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
  // The listing line gives the padded position, the name, the triggers, and the key and MIDI
  // details; the name's raw bytes must appear as this UTF-8 text.
  EXPECT_TRUE(run.out.contains(QString::fromUtf8(
      "001  Générique  [Click + Midi + F1]  touche : F1  MIDI : canal 1, note 60")))
      << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(QString::fromUtf8("Aucun problème.")));
}

TEST_F(CheckTool, ReportsAMissingFileAndTriggersThatOnlyTheFirstCardAnswers) {
  // Card 2 names a missing file. Card 3 repeats card 1's key F2 and gives note 0x3C, which is 60
  // like card 1's. Card 4 writes its key in lower case.
  writeBytes(cards,
      "[CardsCount]\r\nCount=4\r\n"
          + card(1,
              "Name=Intro\r\n" + audio("jingle.wav")
                  + "CardTrigEventKeyboardShortcut=F2\r\nTrigEventMidiInNote=60\r\n")
          + card(2,
              "Name=Pub\r\n" + audio("gone.wav")
                  + "TrigEventMidiInChannel=2\r\nTrigEventMidiInNote=61\r\n")
          + card(3,
              "Name=Rappel\r\n" + audio("jingle.wav")
                  + "CardTrigEventKeyboardShortcut=F2\r\nTrigEventMidiInNote=0x3C\r\n")
          + card(4,
              "Name=Fin\r\n" + audio("jingle.wav")
                  + "CardTrigEventKeyboardShortcut=f5\r\nTrigEventMidiInChannel=3\r\n"));
  const CheckRun run = check({ cards });
  // Exit 1 means the file was read and at least one problem was found.
  EXPECT_EQ(run.exitCode, 1);
  const QStringList expected = {
    QString::fromUtf8("PROBLÈME cartouche 002 « Pub » : fichier audio introuvable : ")
        + dir.filePath("gone.wav"),
    QString::fromUtf8("PROBLÈME cartouche 003 « Rappel » : la touche F2 est déjà celle de la "
                      "cartouche 001 « Intro »"),
    QString::fromUtf8("PROBLÈME cartouche 003 « Rappel » : canal MIDI 1, note 60 déjà pris par "
                      "la cartouche 001 « Intro »"),
    QString::fromUtf8("PROBLÈME cartouche 004 « Fin » : touche « f5 » absente de la liste"),
  };
  for (const QString& line : expected)
    EXPECT_TRUE(run.out.contains(line)) << "missing: " << line.toStdString() << "\nin:\n"
                                        << run.out.toStdString();
  // Exactly four, so nothing else in this file is reported, such as card 4 naming a channel
  // without a note.
  EXPECT_EQ(run.out.count(QString::fromUtf8("PROBLÈME")), 4) << run.out.toStdString();

  // The --json form reports the same problems as kinds, listed in card order.
  const CheckRun json = check({ "--json", cards });
  EXPECT_EQ(json.exitCode, 1);
  const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
  EXPECT_EQ(root["cards"].toArray().size(), 4);
  QStringList kinds;
  for (const QJsonValue& problem : root["problems"].toArray())
    kinds << problem["kind"].toString();
  EXPECT_EQ(kinds, (QStringList { "audio-missing", "key-taken", "midi-taken", "key-unknown" }));
}

// The check asks the program's own dispatch which card a key fires: a key text it does not
// offer can still be shadowed by another card's key, and F1 never shadows F10.
TEST_F(CheckTool, KeysAreMatchedAsTheProgramMatchesThem) {
  // Card 2's SHIFT+F1 is not a key the program offers, yet F1 alone reaches card 1 first; card 3's
  // F10 must not be taken for F1.
  writeBytes(cards,
      "[CardsCount]\r\nCount=3\r\n"
          + card(1, "Name=Un\r\n" + audio("jingle.wav") + "CardTrigEventKeyboardShortcut=F1\r\n")
          + card(2,
              "Name=Deux\r\n" + audio("jingle.wav")
                  + "CardTrigEventKeyboardShortcut=SHIFT+F1\r\nTrigEventMidiInNote=2\r\n")
          + card(3,
              "Name=Dix\r\n" + audio("jingle.wav")
                  + "CardTrigEventKeyboardShortcut=F10\r\nTrigEventMidiInNote=3\r\n"));
  const CheckRun json = check({ "--json", cards });
  EXPECT_EQ(json.exitCode, 1) << json.out.toStdString();
  QStringList found;
  for (const QJsonValue& problem : QJsonDocument::fromJson(json.out.toUtf8())["problems"].toArray())
    found
        << QStringLiteral("%1 %2").arg(problem["kind"].toString()).arg(problem["position"].toInt());
  // Both problems fall on card 2, the unknown key reported before the taken one, and none on card
  // 3.
  EXPECT_EQ(found, (QStringList { "key-unknown 2", "key-taken 2" })) << json.out.toStdString();
}

TEST_F(CheckTool, AFileThatCannotBeReadExitsWithTwo) {
  writeBytes(dir.filePath("notes.txt"), "Just some notes\n");
  // Exit 2 means the file could not be read at all: a missing path, a folder or a FIFO.
  EXPECT_EQ(check({ dir.filePath("absent.dat") }).exitCode, 2);
  EXPECT_EQ(check({ dir.path() }).exitCode, 2) << "a folder";
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.dat")).constData(), 0644), 0);
  // The expected exit 2 shows that the tool refuses a FIFO instead of waiting for a writer.
  EXPECT_EQ(check({ dir.filePath("fifo.dat") }).exitCode, 2) << "a FIFO, without blocking";
  const CheckRun json = check({ "--json", dir.filePath("absent.dat") });
  EXPECT_EQ(json.exitCode, 2);
  // In JSON, a file that cannot be read carries an error member.
  EXPECT_TRUE(QJsonDocument::fromJson(json.out.toUtf8()).object().contains("error"));
}

// The program opens such a file with an empty wall: the operator must hear of it beforehand.
TEST_F(CheckTool, AFileFromWhichTheProgramLoadsNoCardIsAProblem) {
  // Every one of these cases must print this text, which says the program would open the file with
  // no card.
  const char* empty = "le programme ouvrira ce fichier sans aucune cartouche";
  const struct {
    const char* what;
    QByteArray content;
    const char* kind;
    const char* says;
  } cases[] = {
    { "no [CardsCount]", "Just some notes\n" + card(1, "Name=A\r\n"), "no-cards-count",
        "section [CardsCount] absente" },
    { "Count=0", "[CardsCount]\r\nCount=0\r\n" + card(1, "Name=A\r\n"), "count-none",
        "Count=0 dans [CardsCount]" },
    { "a negative Count", "[CardsCount]\r\nCount=-2\r\n", "count-none", "Count=-2" },
    { "Count not a number", "[CardsCount]\r\nCount=douze\r\n", "count-not-number",
        "Count=douze dans [CardsCount] n'est pas un nombre" },
    { "Count empty", "[CardsCount]\r\nCount=\r\n", "count-not-number",
        "Count= dans [CardsCount] n'est pas un nombre" },
  };
  // Each case is written over the same Cards.dat and checked in both forms: one text line
  // "PROBLÈME fichier" with its detail, and one JSON problem at position 0, which stands for the
  // file rather than a card.
  for (const auto& c : cases) {
    writeBytes(cards, c.content);
    const CheckRun run = check({ cards });
    EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.out.toStdString();
    EXPECT_TRUE(
        run.out.contains(QString::fromUtf8("PROBLÈME fichier : ") + QString::fromUtf8(c.says)))
        << c.what << "\n"
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QString::fromUtf8(empty))) << c.what;
    const CheckRun json = check({ "--json", cards });
    const QJsonArray problems
        = QJsonDocument::fromJson(json.out.toUtf8()).object()["problems"].toArray();
    ASSERT_EQ(problems.size(), 1) << c.what << "\n" << json.out.toStdString();
    EXPECT_EQ(problems[0]["kind"].toString(), c.kind) << c.what;
    EXPECT_EQ(problems[0]["position"].toInt(), 0) << c.what;
  }
}

// The dispatch fires a card on its note whether its MIDI box is ticked or not.
TEST_F(CheckTool, TellsEachSoundsLoudnessAndFlagsTheCardsFarFromTheShowsMedian) {
  // Uses sox to make a 2 s, 48 kHz, 16-bit stereo 1 kHz sine whose amplitude is volume.
  const auto sine = [&](const char* name, const char* volume) {
    QProcess sox;
    sox.start(QStringLiteral("sox"),
        { "-n", "-r", "48000", "-c", "2", "-b", "16", dir.filePath(name), "synth", "2", "sine",
            "1000", "vol", volume });
    ASSERT_TRUE(sox.waitForFinished(30000) && sox.exitCode() == 0);
  };
  sine("a.wav", "0.1"); // −20 LUFS
  sine("b.wav", "0.08"); // −22 LUFS
  sine("c.wav", "0.5"); // −6 LUFS: 14 LU above the median
  const auto named = [&](const char* name, const char* file, const char* note) {
    return QByteArray("Name=") + name + "\r\n" + audio(file) + "TrigEventMidiInNote=" + note
        + "\r\n";
  };
  // Three sounds have a loudness and one is silent. The median of −20, −22 and −6 is −20, so only
  // Fort, 14 LU above it, is an outlier.
  writeBytes(cards,
      "[CardsCount]\r\nCount=4\r\n" + card(1, named("A", "a.wav", "60"))
          + card(2, named("B", "b.wav", "61")) + card(3, named("Fort", "c.wav", "62"))
          + card(4, named("Muet", "jingle.wav", "64")));
  const CheckRun run = check({ cards });
  EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
  // The volume line comes two lines below Fort's listing line and gives the integrated loudness
  // and the true peak.
  const QRegularExpression level(
      QString::fromUtf8("003  Fort .*\n.*\n     volume : -6\\.[01] LUFS, crête -6\\.0 dBTP\n"));
  EXPECT_TRUE(run.out.contains(level)) << run.out.toStdString();
  // The silent jingle is reported as silence, not as a figure.
  EXPECT_TRUE(run.out.contains(QString::fromUtf8("volume : silence"))) << run.out.toStdString();
  const QRegularExpression outlier(QString::fromUtf8(
      "PROBLÈME cartouche 003 « Fort » : volume -6\\.[01] LUFS, à \\+1[34]\\.\\d LU de la "
      "médiane du spectacle \\(-(20\\.0|19\\.9) LUFS\\)"));
  EXPECT_TRUE(run.out.contains(outlier)) << run.out.toStdString();
  // There is a single problem. The silent card is not measured, so it neither moves the median nor
  // is flagged.
  EXPECT_EQ(run.out.count(QStringLiteral("PROBLÈME")), 1) << run.out.toStdString();

  const QJsonObject root
      = QJsonDocument::fromJson(check({ "--json", cards }).out.toUtf8()).object();
  const QJsonArray cardsJson = root["cards"].toArray();
  ASSERT_EQ(cardsJson.size(), 4);
  EXPECT_NEAR(cardsJson[0].toObject()["loudness"].toObject()["integrated"].toDouble(), -20, 0.1);
  EXPECT_NEAR(cardsJson[2].toObject()["loudness"].toObject()["truePeak"].toDouble(), -6, 0.2);
  EXPECT_TRUE(cardsJson[3].toObject()["loudness"].toObject()["integrated"].isNull())
      << "silence has no loudness figure";
  EXPECT_NEAR(root["loudnessMedian"].toDouble(), -20, 0.1);
  const QJsonArray problems = root["problems"].toArray();
  ASSERT_EQ(problems.size(), 1);
  EXPECT_EQ(problems[0].toObject()["kind"].toString(), "loudness-outlier");
  // JSON positions are the 1-based card numbers, so Fort is card 3.
  EXPECT_EQ(problems[0].toObject()["position"].toInt(), 3);
}

// A card with TrigEventMidiIn=0 and no note is still listed as firing on channel 1, note 63, and
// that is not a problem: exit 0.
TEST_F(CheckTool, ACardWithItsMidiBoxOffIsSaidToFireOnItsNoteAnyway) {
  writeBytes(cards,
      "[CardsCount]\r\nCount=1\r\n"
          + card(1, "Name=Pub\r\n" + audio("jingle.wav") + "TrigEventMidiIn=0\r\n"));
  const CheckRun run = check({ cards });
  EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(
      QString::fromUtf8("MIDI : case décochée, mais se déclenche quand même sur canal 1, note 63")))
      << run.out.toStdString();
  // Nor is the card called disabled anywhere in the listing.
  EXPECT_FALSE(run.out.contains(QString::fromUtf8("désactivé"))) << run.out.toStdString();
}

// A show made elsewhere: each file is said to be found as stored, from the card file's folder,
// by its tail, or not at all; a JPEG cut short fails here as it fails on the wall.
TEST_F(CheckTool, SaysHowEachFileWasFoundAndDecodesPicturesAsTheWallDoes) {
  QDir(dir.path()).mkpath("Sons");
  QDir(dir.path()).mkpath("Images");
  QDir(dir.path()).mkpath("Dup");
  writeWav(dir.filePath("Sons/Jingle.wav"));
  writeWav(dir.filePath("Dup/x.wav"));
  // These two names differ only in case, so a stored name matched without regard to case finds
  // both.
  writeWav(dir.filePath("Dup/X.wav"));
  // A 160×120 gradient is saved at quality 95, then a copy is cut to its first half, which cannot
  // decode fully.
  QImage photo(160, 120, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x)
      photo.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, (x * y) & 255));
  ASSERT_TRUE(photo.save(dir.filePath("Images/ok.jpg"), "JPEG", 95));
  const QByteArray jpeg = testfiles::readBytes(dir.filePath("Images/ok.jpg"));
  writeBytes(dir.filePath("Images/cut.jpg"), jpeg.left(jpeg.size() / 2));
  // Card 1's sound is found by its tail Sons\jingle.WAV under the card file's folder despite the
  // case, and its picture relative to that folder. Card 2's sound is found as stored. Card 3's
  // sound has two candidates, and card 4's sound is nowhere.
  writeBytes(cards,
      "[CardsCount]\r\nCount=4\r\n"
          + card(1,
              "Name=Un\r\nAudioFileName=C:\\Show\\SONS\\jingle.WAV\r\n"
              "LogoFileName=Images\\ok.jpg\r\nTrigEventMidiInNote=1\r\n")
          + card(2,
              "Name=Deux\r\n" + audio("jingle.wav")
                  + "LogoFileName=C:\\Show\\Images\\cut.jpg\r\nTrigEventMidiInNote=2\r\n")
          + card(3, "Name=Trois\r\nAudioFileName=E:\\Dup\\x.WAV\r\nTrigEventMidiInNote=3\r\n")
          + card(4, "Name=Quatre\r\nAudioFileName=C:\\Show\\absent.wav\r\n"));
  const CheckRun run = check({ cards });
  EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
  const QStringList expected = {
    QString::fromUtf8("son : C:\\Show\\SONS\\jingle.WAV -> ") + dir.filePath("Sons/Jingle.wav")
        + QString::fromUtf8(" (par sa fin sous ") + dir.path() + ")",
    QString::fromUtf8("image : Images\\ok.jpg -> ") + dir.filePath("Images/ok.jpg")
        + QString::fromUtf8(" (relatif au fichier de cartouches)"),
    QString::fromUtf8("(tel qu'enregistré)"),
    QString::fromUtf8("son : E:\\Dup\\x.WAV -> ") + dir.filePath("Dup/X.wav"),
    QString::fromUtf8("AMBIGU"),
    QString::fromUtf8("son : C:\\Show\\absent.wav -> - (introuvable)"),
  };
  for (const QString& line : expected)
    EXPECT_TRUE(run.out.contains(line)) << "missing: " << line.toStdString() << "\nin:\n"
                                        << run.out.toStdString();

  const CheckRun json = check({ "--json", cards });
  const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
  QStringList kinds;
  for (const QJsonValue& problem : root["problems"].toArray())
    kinds
        << QStringLiteral("%1 %2").arg(problem["kind"].toString()).arg(problem["position"].toInt());
  // Only the cut picture and the missing sound are problems; the ambiguous sound, resolved to
  // X.wav, is not.
  EXPECT_EQ(kinds, (QStringList { "picture-unreadable 2", "audio-missing 4" }))
      << json.out.toStdString();
  const QJsonObject first = root["cards"].toArray()[0].toObject()["audio"].toObject();
  EXPECT_EQ(first["stored"].toString(), "C:\\Show\\SONS\\jingle.WAV");
  EXPECT_EQ(first["resolved"].toString(), dir.filePath("Sons/Jingle.wav"));
  EXPECT_EQ(first["foundBy"].toString(), "tail-under-folder");
  const QJsonObject third = root["cards"].toArray()[2].toObject()["audio"].toObject();
  // With two files matching, one is chosen and the ambiguous array holds a single entry.
  EXPECT_EQ(third["ambiguous"].toArray().size(), 1) << json.out.toStdString();
}

// A show on a disk from an older system: its folder's name and the card file's own name are
// Latin-1 bytes, and the sound lies beside it in "Sons/" under its Latin-1 name, which the card
// file names in Windows-1252. The tool reads it and finds the sound.
TEST_F(CheckTool, ReadsAShowWhoseFolderAndFileNamesAreNotUtf8) {
  // The names are built as raw bytes and made with mkdir, rename and fopen, so that no Qt call
  // converts them.
  const QByteArray show = QFile::encodeName(dir.path()) + "/Spect\xe9";
  ASSERT_EQ(::mkdir(show.constData(), 0755), 0);
  ASSERT_EQ(::mkdir(show + "/Sons", 0755), 0);
  ASSERT_TRUE(QFile::copy(dir.filePath("jingle.wav"), dir.filePath("jingle-copy.wav")));
  ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("jingle-copy.wav")).constData(),
                (show + "/Sons/F\xeate.wav").constData()),
      0);
  const QByteArray cardFile = show + "/Cart\xe9.dat";
  FILE* file = std::fopen(cardFile.constData(), "w");
  const QByteArray text = "[CardsCount]\r\nCount=1\r\n"
      + card(1, "Name=F\xeate\r\nAudioFileName=Sons\\F\xeate.wav\r\n");
  std::fwrite(text.constData(), 1, size_t(text.size()), file);
  std::fclose(file);

  // The name goes to the tool as bytes, through a shell (QProcess would encode it as UTF-8).
  QProcess process;
  // The shell runs the tool as $0 with one argument: printf %b turns each \0351 octal escape in $1
  // into the single byte that the folder and file names hold.
  process.start("/bin/sh",
      { "-c", "exec \"$0\" \"$(printf '%b' \"$1\")\"", JR_BIN_DIR "/jinglerack-check",
          dir.path() + "/Spect\\0351/Cart\\0351.dat" });
  ASSERT_TRUE(process.waitForFinished(30000));
  const QString out = QString::fromUtf8(process.readAllStandardOutput());
  EXPECT_EQ(process.exitCode(), 0)
      << out.toStdString() << process.readAllStandardError().toStdString();
  // The resolved path is printed with a question mark where the name's non-UTF-8 byte lies, and
  // the sound is found by its tail.
  EXPECT_TRUE(out.contains(QString::fromUtf8("/Sons/F?te.wav (par sa fin sous ")))
      << out.toStdString();
  std::filesystem::remove_all(show.constData()); // Qt's clean-up would miss these names
}

// Why a sound does not play is said in French, like every other line, the figures kept.
TEST_F(CheckTool, SaysWhyASoundDoesNotPlayInFrench) {
  // Three sounds will not play: 2000 bytes of text, the jingle cut to half its bytes, and the
  // 44-byte header alone with none of its data.
  writeBytes(dir.filePath("text.wav"), QByteArray(2000, 'j'));
  const QByteArray wav = testfiles::readBytes(dir.filePath("jingle.wav"));
  writeBytes(dir.filePath("cut.wav"), wav.left(wav.size() / 2));
  writeBytes(dir.filePath("empty.wav"), wav.left(44));
  writeBytes(cards,
      "[CardsCount]\r\nCount=3\r\n" + card(1, "Name=Texte\r\n" + audio("text.wav"))
          + card(2, "Name=Coupe\r\n" + audio("cut.wav"))
          + card(3, "Name=Vide\r\n" + audio("empty.wav")));
  const CheckRun run = check({ cards });
  EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
  const QStringList expected = {
    QString::fromUtf8("(impossible d'ouvrir « %1 » : ce n'est pas un fichier son que ce lecteur "
                      "sait lire)")
        .arg(dir.filePath("text.wav")),
  };
  for (const QString& line : expected)
    EXPECT_TRUE(run.out.contains(line)) << "missing: " << line.toStdString() << "\nin:\n"
                                        << run.out.toStdString();
  // At least three problems are expected, one per card, and more are allowed.
  EXPECT_GE(run.out.count(QString::fromUtf8("PROBLÈME")), 3) << run.out.toStdString();
  // None of these English words may appear anywhere in the output.
  for (const char* english : { "Cannot", "frames", "header", "not a", "no audio", "error" })
    EXPECT_FALSE(run.out.contains(QLatin1String(english))) << english << " in:\n"
                                                           << run.out.toStdString();
}

TEST_F(CheckTool, TellsItsVersionAndUsageWithoutReadingAnything) {
  const CheckRun version = check({ "--version" });
  EXPECT_EQ(version.exitCode, 0);
  // The whole output is the tool's name and JR_VERSION on one line.
  EXPECT_EQ(version.out, "jinglerack-check " JR_VERSION "\n");
  const CheckRun help = check({ "--help" });
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains("--version")) << help.out.toStdString();
}

} // namespace
