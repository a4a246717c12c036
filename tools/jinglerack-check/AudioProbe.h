#pragma once
// Hook for "the audio file exists but cannot be played": asks the player's own decoder.
#include <QString>
#include <QStringList>

// Empty when the player decodes the whole file; otherwise a readable reason. A file probed
// once (or by ProbeAudioFiles) is not decoded again.
QString AudioFileProblem(const QString& fileName);
// Decodes each distinct file of the list once, on every processor, ahead of AudioFileProblem.
void ProbeAudioFiles(const QStringList& fileNames);
