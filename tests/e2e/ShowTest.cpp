// The whole program as an operator runs a show: the real jinglerack binary on a private X
// server, driven from outside with the mouse, the keyboard and a MIDI keyboard on JACK, heard
// through a JACK client of our own.
#include "ChildProcess.h"
#include "JackCapture.h"
#include "JackMidiSender.h"
#include "Poll.h"
#include "ScreenCheck.h"
#include "ShowFolder.h"
#include "ToneMeter.h"
#include "XOperator.h"
#include "XServer.h"
#include "base/uRes.h"
#include "wallview/CardWallLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>

using namespace e2e;

namespace {

// Generous: a loaded 2-core machine may take long to start a program or to answer a click.
constexpr int kWindowLimitMs = 60000;
constexpr int kStepLimitMs = 20000;
// The last tenth of a second of what the player sends tells which tone it is.
constexpr std::size_t kListenFrames = 4800;

const QString kMainTitle = QLatin1Char('^') + uRes::kAppName;
const QString kNewCardTitle = QLatin1Char('^') + uRes::kCardNewCaption + QLatin1Char('$');

// Three cards, three pitches; each trigger is carried by one card only.
const std::vector<ToneCard> kShow = {
  { QStringLiteral("Son grave"), QStringLiteral("grave.wav"), 400, 48000, QString(), true, false,
      60 },
  { QStringLiteral("Son moyen"), QStringLiteral("moyen.mp3"), 700, 44100, QStringLiteral("F2"),
      true, true, 62 },
  { QStringLiteral("Son aigu"), QStringLiteral("aigu.wav"), 1000, 44100, QStringLiteral("CTRL+F2"),
      false, false, 64 },
};

// The clock label is centred in the 41-pixel tool bar; the card wall starts below the bar.
constexpr int kToolBarHeight = 41;
constexpr int kClockHeight = 36;

// The name field of the card editor, in the dialog's coordinates.
const QPoint kCardNameField(170, 58);
const QString kNewCardName = QStringLiteral("Carte ajoutee");

QMap<QString, QMap<QString, QString>> readIni(const QString& fileName) {
  QMap<QString, QMap<QString, QString>> sections;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return sections;
  QString section;
  for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      section = line.mid(1, line.size() - 2);
      sections[section];
    } else if (line.contains(QLatin1Char('='))) {
      sections[section][line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1);
    }
  }
  return sections;
}

QString fileText(const QString& fileName) {
  QFile file(fileName);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_x.isRunning()) << m_x.error().toStdString();
    m_show = std::make_unique<ShowFolder>(QStringLiteral(JR_BIN_DIR "/jinglerack"), kShow);
    ASSERT_TRUE(m_show->error().isEmpty()) << m_show->error().toStdString();
  }

  void TearDown() override {
    if (HasFailure()) keepEvidence();
    if (m_program) endProgram();
  }

  // Ends the program the way an operator does, so that it leaves the JACK graph properly (a
  // killed client holds the server's synchronous cycle until the server gives up on it); kills
  // it if that does not work.
  void endProgram() {
    const std::optional<QPoint> quit = toolButton(kQuitIconRed);
    if (m_program->state() == QProcess::Running && quit && m_op.click(m_window, *quit))
      m_program->waitForFinished(kStepLimitMs);
    stopChild(*m_program);
  }

  // Starts the program from its folder, as a double-click in a file manager would, and waits
  // for its main window.
  void startProgram() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_x.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(environment);
    m_program->setWorkingDirectory(m_show->dir());
    m_program->setStandardOutputFile(programLog());
    m_program->setStandardErrorFile(programLog(), QIODevice::Append);
    startTiedToTest(*m_program, m_show->program(), {});
    ASSERT_TRUE(m_program->waitForStarted(kWindowLimitMs))
        << "jinglerack does not start: " << m_program->errorString().toStdString();
    m_window = m_op.waitForWindow(kMainTitle, kWindowLimitMs);
    ASSERT_FALSE(m_window.isEmpty()) << "the main window did not show";
    ASSERT_TRUE(m_op.focus(m_window)) << "the main window does not take the keyboard focus";
    locateToolBar();
  }

  // The clock's dark label shows where the tool bar lies, whatever the menu bar's height; it
  // also proves that the window has been drawn.
  void locateToolBar() {
    const bool drawn = pollUntil(
        [&] {
          const QImage shot
              = m_op.screenshot(m_show->dir() + QStringLiteral("/window.png"), m_window);
          m_clock = boundsOfColour(shot, kClockBackground);
          m_toolBarShot = shot;
          return m_clock.height() >= kClockHeight / 2;
        },
        kWindowLimitMs, 200);
    ASSERT_TRUE(drawn) << "the clock never showed in the tool bar";
  }

  int wallTop() const {
    return m_clock.top() - (kToolBarHeight - kClockHeight) / 2 + kToolBarHeight;
  }

  // A point on the body of the first card, well inside its frame.
  QPoint firstCard() const {
    using cardwall::CardWallLayout;
    const int left = (CardWallLayout::kColumnWidth - CardWallLayout::kCardWidth) / 2;
    return { left + CardWallLayout::kCardWidth / 2,
      wallTop() + CardWallLayout::kCardSpacing + CardWallLayout::kCaptionHeight + 20 };
  }

  // Where the tool button whose icon has this colour is, in the window.
  std::optional<QPoint> toolButton(QRgb iconColour) const {
    if (m_toolBarShot.isNull()) return std::nullopt;
    const QRect band(0, m_clock.top(), m_toolBarShot.width(), m_clock.height());
    const QRect icon = boundsOfColour(m_toolBarShot, iconColour, band);
    if (icon.isEmpty()) return std::nullopt;
    return icon.center();
  }

  void clickToolButton(QRgb iconColour, const QString& caption) {
    const std::optional<QPoint> button = toolButton(iconColour);
    ASSERT_TRUE(button) << "the tool button \"" << caption.toStdString()
                        << "\" shows in the tool bar";
    ASSERT_TRUE(m_op.click(m_window, *button));
  }

  // Listens to the player from its first sound on.
  void listen() {
    ASSERT_TRUE(m_ears.isValid()) << m_ears.error().toStdString();
    const bool connected = pollUntil(
        [&] { return m_ears.connectFrom(QStringLiteral("Jinglerack")); }, kWindowLimitMs, 200);
    ASSERT_TRUE(connected) << "the player's JACK outputs never appeared";
  }

  // Waits until the player sends the tone (or silence, for 0 Hz); says what it heard instead.
  ::testing::AssertionResult hears(double frequencyHz) {
    m_ears.start();
    ToneReading last;
    const bool heard = pollUntil(
        [&] {
          last = readTone(m_ears.left(), kListenFrames, m_ears.sampleRate());
          if (m_ears.frameCount() < kListenFrames) return false;
          return frequencyHz == 0 ? last.silent() : last.isTone(frequencyHz);
        },
        kStepLimitMs);
    if (heard) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "the player sends "
        << (last.silent() ? std::string("silence") : std::to_string(int(last.frequencyHz)) + " Hz")
        << " (level " << last.rms << ")";
  }

  QString programLog() const { return m_show->dir() + QStringLiteral("/jinglerack.log"); }

  // Copies what tells what went wrong beside the build: the screen, the program's output, its
  // settings and card files.
  void keepEvidence() {
    if (!m_x.isRunning() || !m_show) return;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString dir = QStringLiteral(JR_E2E_EVIDENCE_DIR "/%1").arg(QLatin1String(test->name()));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    m_op.screenshot(dir + QStringLiteral("/screen.png"));
    for (const QString& file : { programLog(), m_show->settingsFile(), m_show->cardFile() })
      QFile::copy(file, dir + QLatin1Char('/') + QFileInfo(file).fileName());
    std::cerr << "Screenshot and logs kept in " << dir.toStdString() << "\n";
  }

  XServer m_x;
  XOperator m_op { m_x.display() };
  JackCapture m_ears { QStringLiteral("jr-e2e-ears"), 40.0 };
  std::unique_ptr<ShowFolder> m_show;
  std::unique_ptr<QProcess> m_program;
  QString m_window;
  QRect m_clock;
  QImage m_toolBarShot;
};

TEST_F(ShowTest, CardsFireOnClickFunctionKeysAndMidiNoteAndTheSpaceBarStops) {
  // The MIDI keyboard is plugged in before the program starts, as at a show: it is then the
  // program's first MIDI input.
  JackMidiSender keyboard("e2e");
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_NO_FATAL_FAILURE(listen());
  EXPECT_TRUE(hears(0)) << "nothing plays before a card fires";

  ASSERT_TRUE(m_op.click(m_window, firstCard()));
  EXPECT_TRUE(hears(400)) << "a click on \"Son grave\" plays grave.wav";

  ASSERT_TRUE(m_op.key(QStringLiteral("F2")));
  EXPECT_TRUE(hears(700)) << "F2 plays moyen.mp3, card \"Son moyen\"";

  ASSERT_TRUE(m_op.key(QStringLiteral("ctrl+F2")));
  EXPECT_TRUE(hears(1000)) << "Ctrl+F2 plays aigu.wav, card \"Son aigu\"";

  // Sent again until heard: the program connects its MIDI input a moment after its window shows.
  m_ears.start();
  const bool midiHeard = pollUntil(
      [&] {
        keyboard.send({ 0x90, 62, 100 });
        keyboard.send({ 0x80, 62, 0 });
        return pollUntil(
            [&] { return readTone(m_ears.left(), kListenFrames, m_ears.sampleRate()).isTone(700); },
            2000);
      },
      kStepLimitMs);
  EXPECT_TRUE(midiHeard) << "note 62 on channel 1 plays moyen.mp3, card \"Son moyen\"";

  ASSERT_TRUE(m_op.key(QStringLiteral("space")));
  EXPECT_TRUE(hears(0)) << "the space bar stops the sound";
}

TEST_F(ShowTest, CardCreatedInTheEditorIsSavedAndQuitKeepsGeometryAndSettings) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  const QRect windowBounds = m_op.windowGeometry(m_window);

  ASSERT_NO_FATAL_FAILURE(clickToolButton(kAddIconGreen, uRes::kActCardAddCaption));
  const QString editor = m_op.waitForWindow(kNewCardTitle, kStepLimitMs);
  ASSERT_FALSE(editor.isEmpty()) << "the tool button \"Créer\" opens the card editor";
  ASSERT_TRUE(m_op.focus(editor));
  ASSERT_TRUE(m_op.click(editor, kCardNameField));
  ASSERT_TRUE(m_op.key(QStringLiteral("ctrl+a")));
  ASSERT_TRUE(m_op.type(kNewCardName));
  ASSERT_TRUE(m_op.key(QStringLiteral("Return")));
  ASSERT_TRUE(m_op.waitForNoWindow(kNewCardTitle, kStepLimitMs)) << "OK closes the card editor";
  EXPECT_TRUE(pollUntil(
      [&] { return m_op.windowTitle(m_window).contains(QLatin1Char('4') + uRes::kCardsSuffix); },
      kStepLimitMs))
      << "the wall holds the new card; title: " << m_op.windowTitle(m_window).toStdString();

  ASSERT_NO_FATAL_FAILURE(clickToolButton(kSaveIconBlue, uRes::kActCardsSaveCaption));
  const bool saved = pollUntil(
      [&] {
        const auto cards = readIni(m_show->cardFile());
        return cards.value(uRes::kSecCardsCount).value(uRes::kKeyCount) == QLatin1String("4")
            && cards.value(uRes::kSecCardFormat.arg(4, 3, 10, QLatin1Char('0')))
                   .value(uRes::kKeyName)
            == kNewCardName;
      },
      kStepLimitMs);
  EXPECT_TRUE(saved) << "\"Sauver\" writes the new card into Cards.dat:\n"
                     << fileText(m_show->cardFile()).toStdString();

  ASSERT_NO_FATAL_FAILURE(clickToolButton(kQuitIconRed, uRes::kActAppCloseCaption));
  ASSERT_TRUE(m_program->waitForFinished(kStepLimitMs)) << "\"Quitter\" ends the program";
  EXPECT_EQ(m_program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(m_program->exitCode(), 0);

  const auto settings = readIni(m_show->settingsFile());
  using namespace uRes;
  for (const QString& section : { kSecFmMain, kSecAppLog, kSecCards, kSecCom, kSecDebug })
    EXPECT_TRUE(settings.contains(section))
        << "the settings file beside the program has a [" << section.toStdString() << "] section:\n"
        << fileText(m_show->settingsFile()).toStdString();
  const auto geometry = settings.value(kSecFmMain);
  EXPECT_EQ(geometry.value(kKeyLeft).toInt(), windowBounds.left()) << "the window's left edge";
  EXPECT_EQ(geometry.value(kKeyTop).toInt(), windowBounds.top()) << "the window's top edge";
  EXPECT_EQ(geometry.value(kKeyRight).toInt(), windowBounds.left() + windowBounds.width())
      << "the window's right edge";
  EXPECT_EQ(geometry.value(kKeyBottom).toInt(), windowBounds.top() + windowBounds.height())
      << "the window's bottom edge";
}

TEST_F(ShowTest, MainWindowIsDrawnWithItsClock) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  QImage shot;
  const bool drawn = pollUntil(
      [&] {
        shot = m_op.screenshot(m_show->dir() + QStringLiteral("/screen.png"));
        return distinctColours(shot) >= 16 && aquaPixels(shot) >= 100;
      },
      kStepLimitMs, 200);
  EXPECT_TRUE(drawn) << "the screen shows the window: " << distinctColours(shot) << " colours, "
                     << aquaPixels(shot) << " aqua pixels of the clock";
}

} // namespace
