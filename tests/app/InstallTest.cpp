// What `cmake --install --strip` puts on a system: stripped programs, the menu entry, AppStream
// metadata that validates, icons at every size and manual pages, installed from this build
// into a folder of the test's own. (A plain install keeps the symbols: the Debian package
// strips them into its -dbgsym package itself.)
#include "FileTestSupport.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testfiles;

namespace {

struct Ran {
  int exitCode = -1;
  QString output; // standard output and error together
};

// Runs a tool to its end with standard output and error merged. exitCode stays -1 when the tool
// does not start, runs past two minutes or crashes, so every comparison with 0 fails then.
Ran runTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  Ran ran;
  if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
    ran.exitCode = process.exitCode();
  ran.output = QString::fromUtf8(process.readAll());
  return ran;
}

// The install runs once for the whole suite into a temporary prefix, and each test checks its own
// part of the installed tree.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir;
    s_prefix = s_dir->filePath("usr");
    s_install = runTool("cmake", { "--install", JR_BUILD_DIR, "--prefix", s_prefix, "--strip" });
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  // Every test stops at once when the install failed, showing cmake's output.
  void SetUp() override { ASSERT_EQ(s_install.exitCode, 0) << s_install.output.toStdString(); }
  static QString file(const QString& relative) { return s_prefix + "/" + relative; }

  // Owned by the suite and deleted in TearDownTestSuite, which removes the installed tree with it.
  static inline QTemporaryDir* s_dir = nullptr;
  static inline QString s_prefix;
  static inline Ran s_install;
};

TEST_F(Installed, StrippedProgramsCarryNoDebuggingSymbols) {
  for (const char* name : { "bin/jinglerack", "bin/jinglerack-check" }) {
    ASSERT_TRUE(QFileInfo(file(name)).isExecutable()) << name;
    // readelf prints the section names, so the debug information and symbol table that stripping
    // removes are checked as text.
    const Ran sections = runTool("readelf", { "--section-headers", "--wide", file(name) });
    ASSERT_EQ(sections.exitCode, 0) << sections.output.toStdString();
    EXPECT_FALSE(sections.output.contains(".debug_info")) << name << " keeps its debug information";
    EXPECT_FALSE(sections.output.contains(".symtab")) << name << " keeps its symbol table";
  }
  // The stripped program must still run and answer --version.
  const Ran version = runTool(file("bin/jinglerack"), { "--version" });
  EXPECT_EQ(version.exitCode, 0) << "the stripped program still runs: "
                                 << version.output.toStdString();
}

TEST_F(Installed, MenuEntryAndAppStreamMetadataValidate) {
  const QByteArray entry = readBytes(file("share/applications/org.jinglerack.Jinglerack.desktop"));
  // The newlines on both sides make each key match a whole line only.
  EXPECT_TRUE(entry.contains("\nExec=jinglerack %f\n")) << "the desktop passes a file";
  EXPECT_TRUE(entry.contains("\nIcon=jinglerack\n"));
  const QString metainfo = file("share/metainfo/org.jinglerack.Jinglerack.metainfo.xml");
  const Ran validate = runTool("appstreamcli", { "validate", "--no-net", metainfo });
  EXPECT_EQ(validate.exitCode, 0) << validate.output.toStdString();
  EXPECT_TRUE(readBytes(metainfo).contains(
      "<launchable type=\"desktop-id\">org.jinglerack.Jinglerack.desktop</launchable>"));
  // JR_VERSION is joined to the literals at compile time; the date is only checked to begin with
  // 20.
  EXPECT_TRUE(readBytes(metainfo).contains("<release version=\"" JR_VERSION "\" date=\"20"))
      << "the latest release is the program's own version, with the changelog's date";
}

TEST_F(Installed, IconsAtEverySizeMadeFromTheSvg) {
  EXPECT_TRUE(QFile::exists(file("share/icons/hicolor/scalable/apps/jinglerack.svg")));
  for (int size : { 48, 64, 128, 256 }) {
    const QImage icon(
        file(QStringLiteral("share/icons/hicolor/%1x%1/apps/jinglerack.png").arg(size)));
    ASSERT_FALSE(icon.isNull()) << size;
    EXPECT_EQ(icon.size(), QSize(size, size));
    // The SVG's navy background fills the middle of the icon.
    EXPECT_EQ(icon.pixelColor(size / 2, size - size / 16).rgb() & 0xFFFFFF, 0x000080u) << size;
  }
}

TEST_F(Installed, ManualPagesForBothProgramsRenderCleanly) {
  for (const char* name : { "jinglerack", "jinglerack-check" }) {
    const QString page = file(QStringLiteral("share/man/man1/%1.1").arg(name));
    const QByteArray text = readBytes(page);
    EXPECT_TRUE(text.contains("Jinglerack " JR_VERSION)) << name << " names its version";
    // -z discards the rendered page and -ww turns on all warnings, so any text printed is a
    // warning or an error.
    const Ran render = runTool("groff", { "-man", "-ww", "-z", "-Tutf8", page });
    EXPECT_EQ(render.exitCode, 0) << name;
    EXPECT_TRUE(render.output.isEmpty()) << name << ": " << render.output.toStdString();
  }
}

} // namespace
