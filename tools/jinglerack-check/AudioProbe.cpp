#include "AudioProbe.h"

#include "audio/AudioFileCheck.h"

QString AudioFileProblem(const QString& fileName) {
  QString why;
  if (audioFileDecodes(fileName, &why)) return QString();
  return why.isEmpty() ? QStringLiteral("?") : why;
}
