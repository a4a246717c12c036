#include "base/AudioProblemText.h"

#include "base/uRes.h"

#include <QRegularExpression>
#include <iterator>

namespace {

// The audio layer's reasons (see platform/audio/sources: AudioDecoder, AudioFileCheck), each
// with the French text that takes its captured parts in the same order.
struct Wording {
  const char* english;
  const QString& french;
};

const Wording kWordings[] = {
  { "^Cannot open \"(.*)\": (.*)$", uRes::kAudioCannotOpen },
  { "^not a sound file this player reads$", uRes::kAudioNotASound },
  { "^not a regular file$", uRes::kAudioNotARegularFile },
  { "^unsupported format \\((\\d+) channels, (\\d+) Hz\\)$", uRes::kAudioUnsupportedFormat },
  { "^decoding error after (\\d+) of (-?\\d+) frames: (.*)$", uRes::kAudioDecodingError },
  { "^no audio data$", uRes::kAudioNoData },
  { "^truncated: (\\d+) frames decode \\(([\\d.]+) s\\) where the header promises (\\d+) "
    "\\(([\\d.]+) s\\)$",
      uRes::kAudioTruncated },
};

} // namespace

QString AudioProblemText(const QString& reason) {
  for (const Wording& wording : kWordings) {
    const QRegularExpressionMatch match
        = QRegularExpression(QString::fromLatin1(wording.english)).match(reason);
    if (!match.hasMatch()) continue;
    QString text = wording.french;
    // A reason inside a reason ("Cannot open …: not a sound file …") is translated too.
    for (int i = 1; i <= match.lastCapturedIndex(); ++i)
      text = text.arg(i == match.lastCapturedIndex() && wording.french == uRes::kAudioCannotOpen
              ? AudioProblemText(match.captured(i))
              : match.captured(i));
    return text;
  }
  return reason;
}
