#pragma once
// The web remote's key: made from the system's random source, compared in constant time.
#include <QByteArray>

namespace web {

inline constexpr int kKeyBits = 128;

// 32 lower-case hexadecimal digits from the system's random source.
QByteArray makeKey();

// True when both are equal; the time taken depends on the lengths only, never on where the
// first difference lies, so that a client cannot find the key a digit at a time.
bool sameKey(const QByteArray& given, const QByteArray& expected);

} // namespace web
