// Appending to a day's file where the disk refuses: a full disk (a file-size limit) and a
// read-only folder, in a child process under those limits. Earlier lines stay whole.
#include "journal/JournalFile.h"

#include "FileTestSupport.h"
#include "base/uRes.h"
#include "journal/JournalLine.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testfiles;

namespace {

// The fixed day sets the journal file's name through fileNameOf and the date of every record's
// start time, so each append in a test goes to the same file.
const QDate kDay(2026, 12, 13);

QByteArray record(const QString& name) {
  JournalLine line;
  line.started = QDateTime(kDay, QTime(21, 0, 0, 5));
  line.position = 4;
  line.name = name;
  line.storedFile = "a.wav";
  line.resolvedFile = "/show/a.wav";
  line.origin = FireOrigin::midi(10, 36);
  line.seconds = 1.5;
  line.gain = 0.5f;
  return journalcsv::record(line);
}

TEST(JournalFile, ALineTheDiskTakesOnlyInPartIsCutBackAndTheEarlierLinesStayWhole) {
  QTemporaryDir dir;
  const QString file = dir.filePath(journalcsv::fileNameOf(kDay));
  const QByteArray first = journalcsv::fileStart() + record("Un");
  ChildLimits limits;
  // The size limit lets the header and "Un" in whole but only half of "Deux". For example, a
  // 60-byte header, 100-byte records and a limit of 160 + 50 = 210 would let the file take just 50
  // bytes of the second record.
  limits.fileSizeLimit = rlim_t(first.size() + record("Deux").size() / 2);
  const int code = runInChild(
      [&] {
        if (!journalfile::append(dir.path(), kDay, record("Un")).isEmpty()) return 1;
        const QString problem = journalfile::append(dir.path(), kDay, record("Deux"));
        // The message must be the cannot-write text with the file's path and the disk-full reason,
        // not a generic one.
        return problem == uRes::kJournalCannotWrite.arg(file, uRes::kJournalDiskFull) ? 0 : 2;
      },
      limits);
  EXPECT_EQ(code, 0) << "1: the first line failed, 2: not told as a full disk";
  // The bytes of "Deux" that the disk took must have been removed, leaving exactly the header and
  // the first record.
  EXPECT_EQ(readBytes(file), first);
  // Room again: the next line follows the whole ones.
  EXPECT_EQ(journalfile::append(dir.path(), kDay, record("Trois")), QString());
  // The limit applied only to the child. In this process the append succeeds and lands right after
  // "Un", with no leftover fragment between them.
  EXPECT_EQ(readBytes(file), first + record("Trois"));
  // Parsed rows are numbered 0 for the header, 1 for "Un" and 2 for "Trois". The expected text
  // shows each field in file order.
  EXPECT_EQ(journalcsv::parse(readBytes(file)).at(2).join('|'),
      "2026-12-13|21:00:00.005|4|Trois|a.wav|/show/a.wav|MIDI canal 10 note 36|fin|1,500|-6,02");
}

// The folder gets mode 0555 and the append runs in a child as an unprivileged user, because the
// permission bits would not stop a process running as root.
TEST(JournalFile, AReadOnlyFolderIsAMessageNamingTheFile) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("journal");
  QDir().mkpath(folder);
  openFolderToEveryone(dir.path());
  ::chmod(QFile::encodeName(folder).constData(), 0555);
  const int code = runInChild(
      [&] {
        const QString problem = journalfile::append(folder, kDay, record("Un"));
        // The expected text is formatted with an empty reason and its last character dropped, so
        // only the part before the reason is compared. The reason itself depends on the system
        // error.
        return problem.startsWith(
                   uRes::kJournalCannotWrite
                       .arg(QDir(folder).filePath(journalcsv::fileNameOf(kDay)), QString())
                       .chopped(1))
            ? 0
            : 1;
      },
      asUnprivilegedUser());
  EXPECT_EQ(code, 0);
  // A refused append must not leave an empty file behind.
  EXPECT_FALSE(QFile::exists(QDir(folder).filePath(journalcsv::fileNameOf(kDay))));
}

TEST(JournalCsv, TextsASpreadsheetWouldRunAsFormulasAreWrittenAsText) {
  for (const QString& name :
      { QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("+1"), QStringLiteral("@SUM(A1)") }) {
    const QList<QStringList> rows = journalcsv::parse(journalcsv::fileStart() + record(name));
    ASSERT_EQ(rows.size(), 2);
    // Each name starting with =, + or @ comes back from the parser with a leading apostrophe in
    // field 3, so a spreadsheet shows it as text.
    EXPECT_EQ(rows[1][3], "'" + name);
  }
}

} // namespace
