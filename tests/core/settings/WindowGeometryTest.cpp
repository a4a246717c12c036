// The main window reopens where and as it was closed, back on the desktop when a screen is gone.
#include "settings/WindowGeometry.h"

#include "FileTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using testfiles::readBytes;
using testfiles::writeBytes;

namespace {

// The single desktop used by the rules that take a screen size instead of a layout.
const QSize kDesktop(1920, 1080);
// The window's current bounds. A restore keeps them for any edge the file does not give.
const QRect kCurrent(10, 20, 676, 507);

TEST(WindowGeometry, SaveWritesTheFiveKeysOfSectionFmMain) {
  QTemporaryDir dir;
  const QString path = dir.filePath("jinglerack.ini");
  writeBytes(path, "[Test]\nWriteTest=1\n");
  // Right and Bottom are the far edges, position plus size: 100 + 692 = 792 and 80 + 546 = 626.
  GeometrySave(path, QRect(100, 80, 692, 546), false);
  EXPECT_EQ(readBytes(path),
      "[Test]\nWriteTest=1\n"
      "[fmMain]\nLeft=100\nTop=80\nRight=792\nBottom=626\nMaximized=0\n");
  // A second save replaces the [fmMain] values in place and writes Maximized=1. The probe section
  // stays.
  GeometrySave(path, QRect(0, 0, 1920, 1050), true);
  EXPECT_EQ(readBytes(path),
      "[Test]\nWriteTest=1\n"
      "[fmMain]\nLeft=0\nTop=0\nRight=1920\nBottom=1050\nMaximized=1\n");
}

TEST(WindowGeometry, ASettingsFileThatCannotBeWrittenLosesTheGeometrySilently) {
  QTemporaryDir dir;
  // A folder where the file should be, and then a path whose parent folder is missing. Neither may
  // throw.
  QDir(dir.path()).mkdir("jinglerack.ini");
  EXPECT_NO_THROW(GeometrySave(dir.filePath("jinglerack.ini"), kCurrent, false));
  EXPECT_NO_THROW(GeometrySave(dir.filePath("missing/jinglerack.ini"), kCurrent, false));
}

TEST(WindowGeometry, RestoreRules) {
  // Worked rows: Top=abc keeps the current top 20, giving height 626 - 20 = 606. Left=1800 with
  // width 692 reaches 2492, so it moves to 1920 - 692 = 1228. Top=900 with height 546 becomes 1080
  // - 546 = 534. Right below Left keeps the current width 676.
  const struct {
    const char* what;
    QByteArray file;
    QRect bounds;
    bool maximized;
  } cases[] = {
    { "saved place and size come back",
        "[fmMain]\nLeft=100\nTop=80\nRight=792\nBottom=626\nMaximized=0\n",
        QRect(100, 80, 692, 546), false },
    { "no section keeps the current bounds", "[Test]\nWriteTest=1\n", kCurrent, false },
    { "an unreadable key keeps its current value",
        "[fmMain]\nLeft=100\nTop=abc\nRight=792\nBottom=626\n", QRect(100, 20, 692, 606), false },
    { "beyond the right edge: moved left, size kept",
        "[fmMain]\nLeft=1800\nTop=80\nRight=2492\nBottom=626\n", QRect(1228, 80, 692, 546), false },
    { "beyond the bottom edge: moved up, size kept",
        "[fmMain]\nLeft=100\nTop=900\nRight=792\nBottom=1446\n", QRect(100, 534, 692, 546), false },
    { "left of the screen, the title bar still reachable: kept",
        "[fmMain]\nLeft=-500\nTop=30\nRight=192\nBottom=576\n", QRect(-500, 30, 692, 546), false },
    { "title bar above the screen: moved onto it",
        "[fmMain]\nLeft=-50\nTop=-30\nRight=642\nBottom=516\n", QRect(0, 0, 692, 546), false },
    { "maximized: the bounds it takes when it leaves that state",
        "[fmMain]\nLeft=100\nTop=80\nRight=792\nBottom=626\nMaximized=1\n",
        QRect(100, 80, 692, 546), true },
    { "edges in the wrong order keep the current size",
        "[fmMain]\nLeft=500\nTop=80\nRight=100\nBottom=626\n", QRect(500, 80, 676, 546), false },
  };
  QTemporaryDir dir;
  const QString path = dir.filePath("jinglerack.ini");
  for (const auto& c : cases) {
    writeBytes(path, c.file);
    // This overload takes the desktop as one QSize. The window is not maximized now.
    const RestoredGeometry restored = GeometryRestore(path, kCurrent, false, kDesktop);
    EXPECT_EQ(restored.bounds, c.bounds) << c.what;
    EXPECT_EQ(restored.maximized, c.maximized) << c.what;
  }
}

// Whatever the file holds, the window comes back where the operator can see and grab it.
TEST(WindowGeometry, TheWindowIsNeverLost) {
  // Two screens side by side; the primary (first) has a 30-pixel panel at its top.
  ScreenLayout two;
  two.screens = { QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024) };
  // The available areas leave out the 30-pixel panel at the top of the first screen.
  two.available = { QRect(0, 30, 1920, 1050), QRect(1920, 0, 1280, 1024) };
  const ScreenLayout one = ScreenLayout::single(kDesktop);
  // Worked rows: extreme edges would overflow a width, so the window gets the whole primary
  // screen. Top=5000 with height 500 becomes 1080 - 500 = 580. In the gap under the 1024-pixel
  // screen, height 50 gives 1024 - 50 = 974. With 64 pixels of title bar on screen the window is
  // kept, with 40 it is moved.
  const struct {
    const char* what;
    QByteArray file;
    const ScreenLayout& screens;
    QRect bounds;
  } cases[] = {
    { "extreme edges: no overflow, back on the primary screen",
        "[fmMain]\nLeft=-2147483648\nTop=-2147483648\nRight=2147483647\nBottom=2147483647\n", one,
        QRect(0, 0, 1920, 1080) },
    { "wider and taller than the screens: limited to them",
        "[fmMain]\nLeft=0\nTop=0\nRight=2147483647\nBottom=2147483647\n", one,
        QRect(0, 0, 1920, 1080) },
    { "a width above the screen's is limited, the window moved onto it",
        "[fmMain]\nLeft=100\nTop=50\nRight=40100\nBottom=550\n", one, QRect(0, 50, 1920, 500) },
    { "on a monitor since removed on the left: onto the nearest screen, size kept",
        "[fmMain]\nLeft=-3000\nTop=100\nRight=-2300\nBottom=600\n", two, QRect(0, 100, 700, 500) },
    { "on a monitor since removed above the second: onto it",
        "[fmMain]\nLeft=2500\nTop=-2000\nRight=3200\nBottom=-1500\n", two,
        QRect(2500, 0, 700, 500) },
    { "far below every screen: moved up onto the desktop",
        "[fmMain]\nLeft=100\nTop=5000\nRight=800\nBottom=5500\n", two, QRect(100, 580, 700, 500) },
    { "spanning both screens stays", "[fmMain]\nLeft=1500\nTop=100\nRight=2500\nBottom=700\n", two,
        QRect(1500, 100, 1000, 600) },
    { "on the second screen stays", "[fmMain]\nLeft=2000\nTop=10\nRight=3000\nBottom=800\n", two,
        QRect(2000, 10, 1000, 790) },
    { "title bar under the panel: moved onto the screen",
        "[fmMain]\nLeft=-600\nTop=10\nRight=100\nBottom=510\n", two, QRect(0, 30, 700, 500) },
    { "only 40 pixels of the title bar on the screen: moved onto it",
        "[fmMain]\nLeft=-660\nTop=100\nRight=40\nBottom=600\n", two, QRect(0, 100, 700, 500) },
    { "64 pixels of the title bar on the screen: kept",
        "[fmMain]\nLeft=-636\nTop=100\nRight=64\nBottom=600\n", two, QRect(-636, 100, 700, 500) },
    { "wholly off the left and top: into the primary's corner",
        "[fmMain]\nLeft=-800\nTop=-600\nRight=-100\nBottom=-100\n", two, QRect(0, 30, 700, 500) },
    { "in the gap below the smaller screen: onto it",
        "[fmMain]\nLeft=2500\nTop=1030\nRight=3100\nBottom=1080\n", two,
        QRect(2500, 974, 600, 50) },
  };
  QTemporaryDir dir;
  const QString path = dir.filePath("jinglerack.ini");
  for (const auto& c : cases) {
    writeBytes(path, c.file);
    // The current bounds are passed. Because every row's file gives all four edges, none of them
    // reaches the result.
    const RestoredGeometry restored = GeometryRestore(path, kCurrent, false, c.screens);
    EXPECT_EQ(restored.bounds, c.bounds) << c.what;
    EXPECT_FALSE(restored.maximized) << c.what;
  }
}

// The frame (title bar, borders) counts: the status bar ends on the screen, not below it.
TEST(WindowGeometry, TheWholeFrameLiesOnTheScreen) {
  // The frame margins are 4 on the left, 25 on top and 4 on each of the other sides.
  const QMargins frame(4, 25, 4, 4);
  const ScreenLayout one = ScreenLayout::single(kDesktop);
  // The bounds' top-left is placed so that the size plus the margins fits. For example, 1300 + 620
  // + 4 + 4 = 1928, which is 8 too wide, so x becomes 1292, and 600 + 480 + 25 + 4 = 1109 gives y
  // = 1080 - 509 = 571.
  const struct {
    const char* what;
    QRect bounds;
    QRect onScreen;
  } cases[] = {
    { "fits as it is", QRect(100, 80, 692, 546), QRect(100, 80, 692, 546) },
    { "as large as the screen: the frame's margins taken off", QRect(0, 0, 1920, 1080),
        QRect(0, 0, 1912, 1051) },
    { "beyond the bottom edge: its frame moved up onto it", QRect(100, 600, 692, 480),
        QRect(100, 571, 692, 480) },
    { "beyond the right edge: its frame moved left onto it", QRect(1300, 80, 620, 546),
        QRect(1292, 80, 620, 546) },
    { "left of the screen: moved right, size kept", QRect(-900, 80, 692, 546),
        QRect(0, 80, 692, 546) },
  };
  for (const auto& c : cases)
    EXPECT_EQ(GeometryOnScreen(c.bounds, frame, one), c.onScreen) << c.what;
}

TEST(WindowGeometry, SavedThenRestoredGivesTheSameWindow) {
  QTemporaryDir dir;
  const QString path = dir.filePath("jinglerack.ini");
  GeometrySave(path, QRect(300, 200, 800, 600), false);
  const RestoredGeometry restored = GeometryRestore(path, kCurrent, false, kDesktop);
  EXPECT_EQ(restored.bounds, QRect(300, 200, 800, 600));
  EXPECT_FALSE(restored.maximized);
  // `placed` is true because the file holds a stored position.
  EXPECT_TRUE(restored.placed);
}

TEST(WindowGeometry, OnlyAStoredPlaceIsGiven) {
  QTemporaryDir dir;
  const QString path = dir.filePath("jinglerack.ini");
  // `placed` follows a stored Left or Top. A section with only Right and Bottom leaves placement
  // to the window manager.
  const struct {
    const char* what;
    QByteArray file;
    bool placed;
  } cases[] = {
    { "first run: the window manager places the window", "[Test]\nWriteTest=1\n", false },
    { "a section with only a size", "[fmMain]\nRight=792\nBottom=626\n", false },
    { "a stored top edge", "[fmMain]\nTop=80\n", true },
    { "a window closed maximized", "[fmMain]\nLeft=0\nTop=0\nMaximized=1\n", true },
  };
  for (const auto& c : cases) {
    writeBytes(path, c.file);
    EXPECT_EQ(GeometryRestore(path, kCurrent, false, kDesktop).placed, c.placed) << c.what;
  }
}

} // namespace
