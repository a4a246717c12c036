#pragma once
// A card as it travels between the card wall and the card editor, and the state of the open
// card file. The wall is the only store of the card set; these records are messengers.
#include "ini/TextEncoding.h"

#include <QImage>
#include <QString>
#include <cstdint>

struct TCard {
  int32_t CardIndex = 0;
  QString CardName;
  QString Rem1;
  QString Rem2;
  QString AudioFileName;
  QString LogoFileName;
  const QImage* LogoPicture = nullptr; // not owned; the wall reloads pictures from LogoFileName
  bool TrigEventKeyboard = false;
  QString TrigEventKeyboardShortcut;
  bool TrigEventClick = false;
  bool TrigEventDblClickNeeded = false;
  bool TrigEventMidiIn = false;
  int32_t TrigEventMidiInChannel = 0;
  int32_t TrigEventMidiInNote = 0;
  bool TrigEventComIn = false; // RS232 trigger: kept in the record only, never fires
  QString TrigEventTypeStr;
};

struct TCards {
  QString FileName;
  // The card file's encoding as read (or last written): a Windows-1252 file cannot hold every
  // character, and the card editor warns as soon as one is typed.
  ini::TextEncoding Encoding = ini::TextEncoding::Utf8;
  bool Modified = false;
  TCard CardTmp;
  bool LogoStretch = false;
};
