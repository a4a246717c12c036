#pragma once
// The 14 items every card of the wall carries, addressed by index. The program reads and
// writes them by these indices only, never by caption.

enum TCardTemplateIndex : int {
  ctiCardName = 0, // always empty: the name lives in the card's caption
  ctiRem1 = 1,
  ctiRem2 = 2,
  ctiAudioFileName = 3,
  ctiLogoFileName = 4,
  ctiLogoPicture = 5,
  ctiTrigEventKeyboard = 6,
  ctiTrigEventKeyboardShortcut = 7,
  ctiTrigEventClick = 8,
  ctiTrigEventDblClickNeeded = 9,
  ctiTrigEventMidiIn = 10, // declared as text, but written and read as a Boolean
  ctiTrigEventMidiChannel = 11,
  ctiTrigEventMidiNote = 12,
  ctiTrigEventTypeStr = 13,
};

constexpr int kCardItemCount = 14;
