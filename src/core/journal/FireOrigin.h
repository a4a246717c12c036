#pragma once
// How a card was fired, as the as-run log writes it: "clic", "double clic", "touche F1",
// "touche Ctrl+F1", "MIDI canal 1 note 60", "OSC", "Web" or "Jouer" (the command).
#include <QString>

struct FireOrigin {
  enum class Kind { PlayCommand, Click, DoubleClick, Key, Midi, Osc, Web };
  Kind kind = Kind::PlayCommand;
  int functionKey = 0; // 1 … 12 for F1 … F12
  bool ctrl = false;
  int channel = 0; // 1 … 16
  int note = 0;

  static FireOrigin of(Kind kind) { return FireOrigin { kind }; }
  static FireOrigin key(int functionKey, bool ctrl);
  static FireOrigin midi(int channel, int note);

  QString text() const;
};
