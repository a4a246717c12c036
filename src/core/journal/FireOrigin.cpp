/*
 * Builds fire origins and renders each kind as the as-run log's text. Only Key and Midi carry
 * values of their own, and only their factories set them.
 */
#include "journal/FireOrigin.h"

#include "base/uRes.h"

FireOrigin FireOrigin::key(int functionKey, bool ctrl) {
  FireOrigin origin { Kind::Key };
  origin.functionKey = functionKey;
  origin.ctrl = ctrl;
  return origin;
}

FireOrigin FireOrigin::midi(int channel, int note) {
  FireOrigin origin { Kind::Midi };
  origin.channel = channel;
  origin.note = note;
  return origin;
}

QString FireOrigin::text() const {
  switch (kind) {
  case Kind::PlayCommand:
    return uRes::kFiredPlayCommand;
  case Kind::Click:
    return uRes::kFiredClick;
  case Kind::DoubleClick:
    return uRes::kFiredDblClick;
  case Kind::Key:
    // The key's name is built first and then placed in the text: function key 5 with ctrl gives
    // "Ctrl+F5".
    return uRes::kFiredKey.arg(
        (ctrl ? QStringLiteral("Ctrl+F%1") : QStringLiteral("F%1")).arg(functionKey));
  case Kind::Midi:
    return uRes::kFiredMidi.arg(channel).arg(note);
  case Kind::Osc:
    return uRes::kFiredOsc;
  case Kind::Web:
    return uRes::kFiredWeb;
  }
  // Reached only for a value outside the enumeration.
  return {};
}
