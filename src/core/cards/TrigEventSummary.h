#pragma once
// The one-line text that tells how a card is fired ("Click + Midi", "DblClk + CTRL+F3"...).
// It is only ever displayed: rebuilt from the trigger settings, never read back.
#include "cards/TCard.h"

#include <QString>

QString CardTrigEventGetTypeStr(
    bool bKeyboard, const QString& sKeySc, bool bClick, bool bDblClick, bool bMidi);
// Same rule on a card's fields; stores the text into the card's TrigEventTypeStr.
QString CardTrigEventSetTypeStr(TCard& Card);
