#pragma once
// Hook for "the audio file exists but cannot be played": asks the player's own decoder.
#include <QString>

// Empty when the player decodes the whole file; otherwise a readable reason.
QString AudioFileProblem(const QString& fileName);
