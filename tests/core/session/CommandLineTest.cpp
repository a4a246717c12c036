// The program's command line, read before any window or display exists.
#include "session/CommandLine.h"

#include "FileTestSupport.h"
#include "ini/IniFile.h"
#include "system/FileNames.h"

#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using Action = CommandLine::Action;

namespace {

// One row of the table: the arguments as typed, the action expected, the card file expected if
// any, and a fragment of the refusal text if any.
struct LineCase {
  const char* name;
  QStringList arguments;
  Action action;
  const char* cardFile; // inside the test folder; nullptr: none
  const char* errorPart; // part of the refusal's sentence
};

// gtest calls this to print a parameter, so a failing row is named by its description instead of a
// byte dump.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandLineCases : public ::testing::TestWithParam<LineCase> { };

TEST_P(CommandLineCases, ReadsWhatTheOperatorTyped) {
  QTemporaryDir dir;
  // A minimal card file named Show.dat exists so that the rows naming it find a readable file. The
  // "two card files" row names it twice.
  testfiles::writeBytes(dir.filePath("Show.dat"), "[CardsCount]\nCount=0\n");
  QDir::setCurrent(dir.path());
  const LineCase& c = GetParam();
  const CommandLine line = CommandLine::parse(c.arguments);
  EXPECT_EQ(line.action, c.action) << c.name;
  EXPECT_EQ(line.cardFile, c.cardFile ? dir.filePath(c.cardFile) : QString()) << c.name;
  if (c.errorPart)
    EXPECT_TRUE(line.error.contains(QString::fromUtf8(c.errorPart))) << line.error.toStdString();
  else
    EXPECT_TRUE(line.error.isEmpty()) << c.name;
}

// "--help" wins over "--version" whatever their order. "." exists but is a folder, so it is
// refused as unreadable, not as missing. An empty argument is refused as not found.
INSTANTIATE_TEST_SUITE_P(Lines, CommandLineCases,
    ::testing::Values(
        LineCase { "nothing: the default card file", {}, Action::Run, nullptr, nullptr },
        LineCase { "a card file, relative to the folder", { "Show.dat" }, Action::Run, "Show.dat",
            nullptr },
        LineCase { "a card file after --", { "--", "Show.dat" }, Action::Run, "Show.dat", nullptr },
        LineCase { "--help", { "--help" }, Action::ShowHelp, nullptr, nullptr },
        LineCase { "-h", { "-h" }, Action::ShowHelp, nullptr, nullptr },
        LineCase { "--version", { "--version" }, Action::ShowVersion, nullptr, nullptr },
        LineCase { "--help wins over --version", { "--version", "--help" }, Action::ShowHelp,
            nullptr, nullptr },
        LineCase { "an unknown option", { "--fullscreen" }, Action::Refuse, nullptr,
            "option inconnue « --fullscreen »" },
        LineCase { "two card files", { "Show.dat", "Show.dat" }, Action::Refuse, nullptr,
            "un seul fichier" },
        LineCase { "a card file that is not there", { "Missing.dat" }, Action::Refuse, nullptr,
            "introuvable : Missing.dat" },
        LineCase {
            "a folder is no card file", { "." }, Action::Refuse, nullptr, "impossible de lire" },
        LineCase { "an empty name", { "" }, Action::Refuse, nullptr, "introuvable" }));

// A card file named in Latin-1 on a UTF-8 system: its name read from argv's bytes opens it.
TEST(CommandLineBytes, ACardFileWhoseNameIsNotUtf8IsFoundAndRead) {
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  // The name's last byte is not valid UTF-8. The file is created with POSIX open so that its name
  // on disk is exactly these bytes, without going through Qt's name encoding.
  const QByteArray name = "Caf\xe9.dat";
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const QByteArray cards = "[CardsCount]\nCount=1\n[Card_001]\nName=Un\n";
  ASSERT_EQ(::write(fd, cards.constData(), static_cast<size_t>(cards.size())), cards.size());
  ::close(fd);

  // fileNameFromBytes turns the raw bytes into the QString that parse receives, as argv's bytes
  // would be.
  const CommandLine line = CommandLine::parse({ os::fileNameFromBytes(name) });
  ASSERT_EQ(line.action, Action::Run) << line.error.toStdString();
  // The comparison is on bytes: the card file's path must encode back to the folder plus the
  // original name, byte for byte.
  EXPECT_EQ(os::fileNameBytes(line.cardFile), QFile::encodeName(dir.path()) + "/" + name);
  // Reading a value through IniFile proves that the file can really be opened under the path parse
  // produced.
  EXPECT_EQ(ini::IniFile(line.cardFile).ReadString("Card_001", "Name", "?"), "Un");
  ::unlink(name.constData()); // QTemporaryDir could not remove it: it lists names through Qt
}

TEST(CommandLineTexts, HelpAndVersionNameTheProgram) {
  EXPECT_TRUE(ProgramUsageText().startsWith("Usage : jinglerack [FICHIER]\n"));
  EXPECT_TRUE(ProgramUsageText().contains("--version"));
  // JR_VERSION is pasted into the literal at compile time. The version text is the program name, a
  // space, the version and a newline.
  EXPECT_EQ(ProgramVersionText("jinglerack"), QStringLiteral("jinglerack " JR_VERSION "\n"));
}

TEST(CommandLineTexts, ADisplayIsNamedByX11WaylandOrQtsPlatform) {
  // Builds an environment from NAME=value entries. section('=', 1) keeps everything after the
  // first '=', so a value that itself contains '=' stays whole.
  const auto named = [](const QStringList& entries) {
    QProcessEnvironment environment;
    for (const QString& entry : entries)
      environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
    return DisplayNamed(environment);
  };
  EXPECT_FALSE(named({ "HOME=/root" }));
  // A DISPLAY that is set but empty must count as no display.
  EXPECT_FALSE(named({ "DISPLAY=" })) << "an empty DISPLAY names nothing";
  EXPECT_TRUE(named({ "DISPLAY=:0" }));
  EXPECT_TRUE(named({ "WAYLAND_DISPLAY=wayland-0" }));
  EXPECT_TRUE(named({ "QT_QPA_PLATFORM=offscreen" }));
}

} // namespace
