// Files read as data: by their names' bytes, and only when they are regular files.
#include "system/RegularFile.h"

#include "FileTestSupport.h"
#include "system/FileNames.h"

#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testfiles;

namespace {

// A file whose name is Latin-1, as older systems and Windows disks leave them.
TEST(RegularFile, ANameThatIsNotUtf8IsReadByItsBytes) {
  QTemporaryDir dir;
  const QByteArray name = QFile::encodeName(dir.path()) + "/Caf\xe9.dat";
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "cards", 5), 5);
  ::close(fd);

  const QString path = os::fileNameFromBytes(name);
  EXPECT_EQ(os::fileKind(path), os::FileKind::Regular);
  EXPECT_TRUE(os::isReadable(path));
  const os::FileBytes file = os::readRegularFile(path, 100);
  EXPECT_EQ(file.status, os::FileBytes::Status::Read) << file.reason.toStdString();
  EXPECT_EQ(file.bytes, "cards");
  EXPECT_EQ(os::fileKind(QFile::decodeName(name)), os::FileKind::Missing)
      << "Qt's own decoding loses the name: the reason for reading names as bytes";
  ::unlink(name.constData()); // QTemporaryDir could not remove it: it lists names through Qt
}

TEST(RegularFile, TellsWhatIsAtAPath) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("fifo");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
  writeBytes(dir.filePath("file"), "x");
  EXPECT_EQ(os::fileKind(dir.filePath("file")), os::FileKind::Regular);
  EXPECT_EQ(os::fileKind(dir.path()), os::FileKind::Folder);
  EXPECT_EQ(os::fileKind(fifo), os::FileKind::Other);
  EXPECT_EQ(os::fileKind(dir.filePath("none")), os::FileKind::Missing);
  EXPECT_LT(os::openRegularFile(fifo, 100), 0) << "a FIFO never blocks the reader";
  EXPECT_EQ(os::readRegularFile(dir.filePath("file"), 0).status, os::FileBytes::Status::Refused)
      << "beyond the size allowed";
}

} // namespace
