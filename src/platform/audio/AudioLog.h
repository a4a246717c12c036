#pragma once

#include <QString>

// The audio engine's log: one line on stderr per event worth telling the operator (the output
// in use, its loss, its return). The sound libraries' own chatter (libjack, ALSA) is taken off
// raw stderr and kept here instead; the last of it helps explain a failure.
namespace audiolog {

void line(const QString& text);
// Routes ALSA's messages here (libjack's are silenced once, by the JACK client). Idempotent;
// called before the first output opens.
void captureLibraryMessages();
// The last message a sound library gave, or nothing.
QString lastLibraryMessage();

} // namespace audiolog
