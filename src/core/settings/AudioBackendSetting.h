#pragma once

#include "audio/outputs/AudioOutputOptions.h"

#include <QString>

// "[Audio] Backend=": the sound output the program opens. "auto" (the default) takes the first
// that works of JACK, PipeWire, PulseAudio and ALSA; "jack", "pipewire", "pulseaudio" or "alsa"
// forces one.
namespace audiobackend {

inline const QString kAutomatic = QStringLiteral("auto");

// The setting as it is written back: one of the words above, in lower case. A word the program
// does not know gives "auto", and `known` (when given) false.
QString normalized(const QString& value, bool* known = nullptr);
// The output a normalized setting asks for.
AudioOutputOptions::Backend backend(const QString& value);

} // namespace audiobackend
