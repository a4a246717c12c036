// The main window reopens where and as it was closed, back on the desktop when a screen is gone.
#include "settings/WindowGeometry.h"

#include "FileTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using testfiles::readBytes;
using testfiles::writeBytes;

namespace {

const QSize kDesktop(1920, 1080);
const QRect kCurrent(10, 20, 676, 507);

TEST(WindowGeometry, SaveWritesTheFiveKeysOfSectionFmMain) {
  QTemporaryDir dir;
  const QString path = dir.filePath("jinglerack.ini");
  writeBytes(path, "[Test]\nWriteTest=1\n");
  GeometrySave(path, QRect(100, 80, 692, 546), false);
  EXPECT_EQ(readBytes(path),
      "[Test]\nWriteTest=1\n"
      "[fmMain]\nLeft=100\nTop=80\nRight=792\nBottom=626\nMaximized=0\n");
  GeometrySave(path, QRect(0, 0, 1920, 1050), true);
  EXPECT_EQ(readBytes(path),
      "[Test]\nWriteTest=1\n"
      "[fmMain]\nLeft=0\nTop=0\nRight=1920\nBottom=1050\nMaximized=1\n");
}

TEST(WindowGeometry, ASettingsFileThatCannotBeWrittenLosesTheGeometrySilently) {
  QTemporaryDir dir;
  QDir(dir.path()).mkdir("jinglerack.ini");
  EXPECT_NO_THROW(GeometrySave(dir.filePath("jinglerack.ini"), kCurrent, false));
  EXPECT_NO_THROW(GeometrySave(dir.filePath("missing/jinglerack.ini"), kCurrent, false));
}

TEST(WindowGeometry, RestoreRules) {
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
    { "left and top edges are not tested", "[fmMain]\nLeft=-50\nTop=-30\nRight=642\nBottom=516\n",
        QRect(-50, -30, 692, 546), false },
    { "maximized takes the whole desktop",
        "[fmMain]\nLeft=100\nTop=80\nRight=792\nBottom=626\nMaximized=1\n", QRect(0, 0, 1920, 1080),
        true },
    { "edges in the wrong order keep the current size",
        "[fmMain]\nLeft=500\nTop=80\nRight=100\nBottom=626\n", QRect(500, 80, 676, 546), false },
  };
  QTemporaryDir dir;
  const QString path = dir.filePath("jinglerack.ini");
  for (const auto& c : cases) {
    writeBytes(path, c.file);
    const RestoredGeometry restored = GeometryRestore(path, kCurrent, false, kDesktop);
    EXPECT_EQ(restored.bounds, c.bounds) << c.what;
    EXPECT_EQ(restored.maximized, c.maximized) << c.what;
  }
}

TEST(WindowGeometry, SavedThenRestoredGivesTheSameWindow) {
  QTemporaryDir dir;
  const QString path = dir.filePath("jinglerack.ini");
  GeometrySave(path, QRect(300, 200, 800, 600), false);
  const RestoredGeometry restored = GeometryRestore(path, kCurrent, false, kDesktop);
  EXPECT_EQ(restored.bounds, QRect(300, 200, 800, 600));
  EXPECT_FALSE(restored.maximized);
}

} // namespace
