#pragma once
// File names that a collected show can hold: its card file names each file in one line, with
// backslashes between folders, in Windows-1252 when the original was (the Windows program it
// goes back to reads nothing else), and the folder may end up on a Windows disk. So a copy's
// name has no backslash, slash, line break or other control character, none of : * ? " < > |,
// no trailing dot or space, is not a device name (CON, NUL, COM1...), and is made of letters
// Windows-1252 holds: composed accents (a Mac's decomposed "e" + accent becomes "é"), a name
// that is not UTF-8 read as Windows-1252, and any other letter in its plain form ("ł" → "l")
// or "_" when it has none.
#include <QString>

namespace cardpaths {

QString portableFileName(const QString& name);

} // namespace cardpaths
