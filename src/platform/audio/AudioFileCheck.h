#pragma once

#include <QString>

// True when the player can decode the whole file (WAV, MP3, FLAC, Ogg...). Reads the file to its
// end, so it belongs in checks made before a show, not on the firing path. On failure, `why`
// receives a readable reason.
bool audioFileDecodes(const QString& fileName, QString* why = nullptr);
