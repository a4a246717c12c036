#include "audio/sources/AudioDecoder.h"

#include "audio/sources/Mpg123Decoder.h"
#include "audio/sources/SndfileDecoder.h"
#include "system/RegularFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sndfile.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Kind { Sndfile, Mpeg, Unknown };

// From the first bytes: the containers libsndfile knows by their magic, MPEG audio by an ID3
// tag or a frame sync.
Kind sniff(int fd) {
  unsigned char head[4] = {};
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got < 4) return Kind::Unknown;
  const auto is = [&](const char* magic) { return std::memcmp(head, magic, 4) == 0; };
  if (is("RIFF") || is("RIFX") || is("RF64") || is("FORM") || is("fLaC") || is("OggS") || is(".snd")
      || is("caff") || is("wvpk"))
    return Kind::Sndfile;
  if (std::memcmp(head, "ID3", 3) == 0 || (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
    return Kind::Mpeg;
  return Kind::Unknown;
}

std::runtime_error cannotOpen(const QString& fileName, const QString& reason) {
  return std::runtime_error(
      QStringLiteral("Cannot open \"%1\": %2").arg(fileName, reason).toStdString());
}

} // namespace

int openRegularFile(const QString& fileName) {
  // The program's one way to open a file it reads: never blocks on a FIFO, refuses what is not
  // a regular file, and passes the name to the system as bytes.
  const int fd = os::openRegularFile(fileName, std::numeric_limits<qint64>::max());
  if (fd < 0) {
    const int error = errno;
    throw cannotOpen(fileName,
        error == EINVAL ? QStringLiteral("not a regular file")
                        : QString::fromLocal8Bit(std::strerror(error)));
  }
  return fd;
}

std::unique_ptr<AudioDecoder> AudioDecoder::open(const QString& fileName) {
  int fd = openRegularFile(fileName);
  const Kind kind = sniff(fd);
  if (kind != Kind::Mpeg) {
    const int mpegFd = ::dup(fd);
    try {
      auto decoder = std::make_unique<SndfileDecoder>(fd);
      // libsndfile reads MP3 too, but stops a file without a Xing frame at its estimate.
      if (decoder->majorFormat() != SF_FORMAT_MPEG) {
        if (mpegFd >= 0) ::close(mpegFd);
        return decoder;
      }
    } catch (const std::runtime_error& e) {
      if (kind == Kind::Sndfile || mpegFd < 0) {
        if (mpegFd >= 0) ::close(mpegFd);
        throw cannotOpen(fileName, QString::fromLocal8Bit(e.what()));
      }
    }
    fd = mpegFd;
    ::lseek(fd, 0, SEEK_SET);
  }
  try {
    return std::make_unique<Mpg123Decoder>(fd, fileName);
  } catch (const std::runtime_error& e) {
    throw cannotOpen(fileName,
        kind == Kind::Unknown ? QStringLiteral("not a sound file this player reads")
                              : QString::fromLocal8Bit(e.what()));
  }
}
