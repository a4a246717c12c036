#include "web/WebKey.h"

#include <QRandomGenerator>

namespace web {

QByteArray makeKey() {
  QByteArray bytes(kKeyBits / 8, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(
      reinterpret_cast<quint32*>(bytes.data()), bytes.size() / int(sizeof(quint32)));
  return bytes.toHex();
}

bool sameKey(const QByteArray& given, const QByteArray& expected) {
  if (expected.isEmpty()) return false;
  // Walks the expected key whatever the length given, so the length check leaks nothing more
  // than the length itself.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (qsizetype i = 0; i < expected.size(); ++i) {
    const char g = i < given.size() ? given[i] : 0;
    difference |= static_cast<unsigned char>(g ^ expected[i]);
  }
  return difference == 0;
}

} // namespace web
