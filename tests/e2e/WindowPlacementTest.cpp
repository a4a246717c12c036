// Where the main window comes up under a real window manager (openbox on a private X server):
// on a first run the window manager places it, and a stored place is where its frame, title bar
// included, comes back.
#include "ChildProcess.h"
#include "Poll.h"
#include "ShowFolder.h"
#include "XOperator.h"
#include "XServer.h"
#include "base/uRes.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>
#include <memory>

using namespace e2e;

namespace {

constexpr int kWindowLimitMs = 60000;
constexpr int kStepLimitMs = 20000;
const QString kMainTitle = QLatin1Char('^') + uRes::kAppName;

struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

class WindowPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_x.isRunning()) << m_x.error().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_x.display());
    m_windowManager.setProcessEnvironment(environment);
    startTiedToTest(m_windowManager, QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(m_windowManager.waitForStarted(kStepLimitMs)) << "openbox does not start";
    // The window manager is up once it announces itself on the root window.
    const bool managing = pollUntil(
        [&] {
          QString out;
          runCommand(QStringLiteral("xprop"),
              { QStringLiteral("-display"), m_x.display(), QStringLiteral("-root"),
                  QStringLiteral("_NET_SUPPORTING_WM_CHECK") },
              &out);
          return out.contains(QLatin1String("window id"));
        },
        kStepLimitMs, 100);
    ASSERT_TRUE(managing) << "openbox never took the screen";
    m_show = std::make_unique<ShowFolder>(
        QStringLiteral(JR_BIN_DIR "/jinglerack"), std::vector<ToneCard> {});
    ASSERT_TRUE(m_show->error().isEmpty()) << m_show->error().toStdString();
  }

  void TearDown() override {
    if (m_program) stopChild(*m_program);
    stopChild(m_windowManager);
  }

  void startProgram() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_x.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_program = std::make_unique<QProcess>();
    m_program->setProcessEnvironment(environment);
    m_program->setWorkingDirectory(m_show->dir());
    m_program->setProcessChannelMode(QProcess::ForwardedChannels);
    startTiedToTest(*m_program, m_show->program(), {});
    ASSERT_TRUE(m_program->waitForStarted(kWindowLimitMs));
    m_window = m_op.waitForWindow(kMainTitle, kWindowLimitMs);
    ASSERT_FALSE(m_window.isEmpty()) << "the main window did not show";
    // Framed once openbox has told the extents of its decoration.
    ASSERT_TRUE(pollUntil([&] { return frame().top > 0; }, kStepLimitMs, 100))
        << "openbox never framed the main window";
  }

  // Closes the program as a session's end does: as "Quitter", keeping the geometry.
  void closeProgram() {
    m_program->terminate();
    ASSERT_TRUE(m_program->waitForFinished(kStepLimitMs)) << "SIGTERM ends the program";
    m_program.reset();
  }

  FrameExtents frame() {
    QString out;
    runCommand(QStringLiteral("xprop"),
        { QStringLiteral("-display"), m_x.display(), QStringLiteral("-id"), m_window,
            QStringLiteral("_NET_FRAME_EXTENTS") },
        &out);
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(out);
    if (!m.hasMatch()) return {};
    return { m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
      m.captured(4).toInt() };
  }

  // The window's top-left corner on the screen, as the X server has it (xdotool adds the offset
  // in the frame twice for a window that a window manager has framed).
  QPoint clientTopLeft() {
    QString out;
    runCommand(QStringLiteral("xwininfo"),
        { QStringLiteral("-display"), m_x.display(), QStringLiteral("-id"), m_window }, &out);
    const QRegularExpression corner(QStringLiteral("Absolute upper-left (X|Y):\\s+(-?\\d+)"));
    QPoint at;
    for (auto it = corner.globalMatch(out); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      (m.captured(1) == QLatin1String("X") ? at.rx() : at.ry()) = m.captured(2).toInt();
    }
    return at;
  }

  // The frame's top-left corner on the screen: where the title bar begins.
  QPoint frameTopLeft() {
    const FrameExtents extents = frame();
    return clientTopLeft() - QPoint(extents.left, extents.top);
  }

  // The whole frame on the screen: title bar, borders and the window inside.
  QRect frameRect() {
    const FrameExtents extents = frame();
    return QRect(frameTopLeft(),
        m_op.windowGeometry(m_window).size()
            + QSize(extents.left + extents.right, extents.top + extents.bottom));
  }

  void storePlace(const QByteArray& section) {
    QFile ini(m_show->settingsFile());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[fmMain]\n" + section);
  }

  QPoint storedPlace() {
    QSettings ini(m_show->settingsFile(), QSettings::IniFormat);
    ini.beginGroup(uRes::kSecFmMain);
    return { ini.value(uRes::kKeyLeft, -1).toInt(), ini.value(uRes::kKeyTop, -1).toInt() };
  }

  XServer m_x;
  XOperator m_op { m_x.display() };
  QProcess m_windowManager;
  std::unique_ptr<ShowFolder> m_show;
  std::unique_ptr<QProcess> m_program;
  QString m_window;
};

TEST_F(WindowPlacement, FirstRunIsPlacedByTheWindowManagerAndComesBackWhereItWas) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  const QPoint first = frameTopLeft();
  const QSize size = m_op.windowGeometry(m_window).size();
  EXPECT_GE(first.y(), 0) << "the title bar is on the screen";
  EXPECT_GE(first.x(), 0);
  ASSERT_NO_FATAL_FAILURE(closeProgram());
  EXPECT_EQ(storedPlace(), first) << "the place kept is the frame's, title bar included";

  ASSERT_NO_FATAL_FAILURE(startProgram());
  EXPECT_EQ(frameTopLeft(), first) << "the second run opens where the first was closed";
  EXPECT_EQ(m_op.windowGeometry(m_window).size(), size) << "and no larger";
}

TEST_F(WindowPlacement, AStoredPlaceIsWhereTheTitleBarBegins) {
  QFile ini(m_show->settingsFile());
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[fmMain]\nLeft=200\nTop=150\nRight=1000\nBottom=750\nMaximized=0\n");
  ini.close();
  ASSERT_NO_FATAL_FAILURE(startProgram());
  EXPECT_TRUE(pollUntil([&] { return frameTopLeft() == QPoint(200, 150); }, kStepLimitMs, 100))
      << "the frame is at (" << frameTopLeft().x() << ", " << frameTopLeft().y() << ")";
  EXPECT_EQ(m_op.windowGeometry(m_window).size(), QSize(800, 600));
}

// A place kept from another screen layout (a monitor removed, a window dragged away) never hides
// the title bar: the window comes back onto the screen, its whole frame on it.
TEST_F(WindowPlacement, AStoredPlaceOffTheScreenComesBackOnIt) {
  const QRect screen(0, 0, 1280, 1024); // the private X server's
  const struct {
    const char* what;
    QByteArray section;
    QPoint frameAt; // -1: anywhere, the whole frame on the screen
    bool sizeKept; // else as large as the screen leaves room for beside the frame
  } cases[] = {
    { "left of the screen", "Left=-1000\nTop=100\nRight=-200\nBottom=700\n", QPoint(0, 100), true },
    { "above the screen", "Left=200\nTop=-700\nRight=1000\nBottom=-100\n", QPoint(200, 0), true },
    { "right of the screen", "Left=1500\nTop=100\nRight=2300\nBottom=700\n", QPoint(-1, 100),
        true },
    { "below the screen", "Left=200\nTop=1200\nRight=1000\nBottom=1800\n", QPoint(200, -1), true },
    { "as large as the screen", "Left=0\nTop=0\nRight=1280\nBottom=1024\n", QPoint(0, 0), false },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(storePlace(c.section + "Maximized=0\n"));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_TRUE(pollUntil([&] { return screen.contains(frameRect()); }, kStepLimitMs, 100))
        << "the frame lies at (" << frameRect().x() << ", " << frameRect().y() << ") size "
        << frameRect().width() << " x " << frameRect().height();
    if (c.frameAt.x() >= 0) EXPECT_EQ(frameRect().x(), c.frameAt.x());
    if (c.frameAt.y() >= 0) EXPECT_EQ(frameRect().y(), c.frameAt.y());
    const FrameExtents extents = frame();
    EXPECT_EQ(m_op.windowGeometry(m_window).size(),
        c.sizeKept
            ? QSize(800, 600)
            : screen.size() - QSize(extents.left + extents.right, extents.top + extents.bottom))
        << "the size is kept where it fits";
    ASSERT_NO_FATAL_FAILURE(closeProgram());
  }
}

TEST_F(WindowPlacement, ATitleBarStillOnTheScreenKeepsItsPlace) {
  ASSERT_NO_FATAL_FAILURE(storePlace("Left=-500\nTop=100\nRight=300\nBottom=700\n"));
  ASSERT_NO_FATAL_FAILURE(startProgram());
  EXPECT_TRUE(pollUntil([&] { return frameTopLeft() == QPoint(-500, 100); }, kStepLimitMs, 100))
      << "the frame is at (" << frameTopLeft().x() << ", " << frameTopLeft().y() << ")";
}

// Closed maximized, then brought back to its normal size by the operator: the status bar ends on
// the screen, not below it.
TEST_F(WindowPlacement, LeavingTheMaximizedStateKeepsTheFrameOnTheScreen) {
  const QRect screen(0, 0, 1280, 1024);
  ASSERT_NO_FATAL_FAILURE(storePlace("Left=0\nTop=0\nRight=1280\nBottom=1024\nMaximized=1\n"));
  ASSERT_NO_FATAL_FAILURE(startProgram());
  const auto maximized = [&] {
    QString state;
    runCommand(QStringLiteral("xprop"),
        { QStringLiteral("-display"), m_x.display(), QStringLiteral("-id"), m_window,
            QStringLiteral("_NET_WM_STATE") },
        &state);
    return state.contains(QLatin1String("MAXIMIZED"));
  };
  ASSERT_TRUE(pollUntil(maximized, kStepLimitMs, 100)) << "the window did not come back maximized";
  // A double click on the title bar is openbox's way out of the maximized state.
  const QPoint title(screen.width() / 2, frame().top / 2);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), m_x.display());
  runCommand(QStringLiteral("xdotool"),
      { QStringLiteral("mousemove"), QString::number(title.x()), QString::number(title.y()),
          QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
          QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1") },
      nullptr, 30000, environment);
  EXPECT_TRUE(
      pollUntil([&] { return !maximized() && screen.contains(frameRect()); }, kStepLimitMs, 100))
      << "the frame lies at (" << frameRect().x() << ", " << frameRect().y() << ") size "
      << frameRect().width() << " x " << frameRect().height();
}

} // namespace
