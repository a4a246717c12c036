/*
 * Maps the "[Audio] Backend" text to an output choice through one table of lower-case words.
 * normalized trims and lower-cases the text and falls back to "auto"; backend looks up the
 * normalized word, so both functions share the same rules.
 */
#include "settings/AudioBackendSetting.h"

#include <iterator>

namespace audiobackend {
namespace {

struct Choice {
  const char* word;
  AudioOutputOptions::Backend backend;
};
const Choice kChoices[] = {
  { "auto", AudioOutputOptions::Backend::Automatic },
  { "jack", AudioOutputOptions::Backend::Jack },
  { "pipewire", AudioOutputOptions::Backend::PipeWire },
  { "pulseaudio", AudioOutputOptions::Backend::Pulse },
  { "alsa", AudioOutputOptions::Backend::Alsa },
};

} // namespace

QString normalized(const QString& value, bool* known) {
  // For example, " JACK " becomes "jack" and matches.
  const QString word = value.trimmed().toLower();
  for (const Choice& choice : kChoices) {
    if (word == QLatin1String(choice.word)) {
      if (known) *known = true;
      return word;
    }
  }
  // An empty value is the default written by hand, not a mistake.
  if (known) *known = word.isEmpty();
  // An unknown word such as "oss" gives "auto" with known set to false, while an empty value gives
  // "auto" with known set to true.
  return kAutomatic;
}

// Any text, known or not, maps to a backend; anything unknown ends at Automatic.
AudioOutputOptions::Backend backend(const QString& value) {
  const QString word = normalized(value);
  for (const Choice& choice : kChoices)
    if (word == QLatin1String(choice.word)) return choice.backend;
  return AudioOutputOptions::Backend::Automatic;
}

} // namespace audiobackend
