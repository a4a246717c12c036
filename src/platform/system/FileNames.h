#pragma once
// File names as the system knows them: bytes. A name that is not valid UTF-8 (written on an
// older system, or copied from a Windows disk) still names a file. Qt decodes such bytes into
// replacement characters and the name is lost; here each byte that is not part of valid UTF-8
// becomes a lone surrogate (U+DC80 to U+DCFF, as Python's "surrogateescape" does) and turns back
// into the same byte on the way to the system.
#include <QByteArray>
#include <QString>

namespace os {

QString fileNameFromBytes(const QByteArray& bytes);
QByteArray fileNameBytes(const QString& name);

} // namespace os
