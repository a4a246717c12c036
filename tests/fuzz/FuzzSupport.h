#pragma once
// What every fuzz target shares: a Qt application on the offscreen platform (the card wall and
// the picture decoders use Qt's GUI types; the OSC and NSM sockets use its event loop), and a
// scratch folder for the readers that only take a file name.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>

namespace fuzz {

// Writes the input as the file `name` in the scratch folder and returns its path.
QString writeScratchFile(const QString& name, const uint8_t* data, size_t size);

// A socket bound on the loopback at a port the system picks (stored in `port`); a stream socket
// also listens. `type` may carry SOCK_NONBLOCK. Aborts when the system refuses: a fuzz run
// without its sockets would test nothing.
int loopbackSocket(int type, quint16& port);

// The input's bytes without a copy; valid while the input is.
inline QByteArray viewOf(const uint8_t* data, size_t size) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace fuzz
