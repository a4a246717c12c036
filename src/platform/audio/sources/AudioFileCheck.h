#pragma once

#include <QString>

// True when the player can decode the whole file (WAV, MP3, FLAC, Ogg...) and it holds what
// its header promises. Reads the file to its end, so it belongs in checks made before a show,
// not on the firing path. On failure, `why` receives a readable reason: the real cause (not a
// regular file, not a sound file, a decoding error, fewer frames than the header announces).
bool audioFileDecodes(const QString& fileName, QString* why = nullptr);
