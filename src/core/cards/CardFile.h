#pragma once
// Moving the whole card set between a card file and the card wall.
//
// File layout: section "CardsCount" with "Count", then one section "Card_%.3d" per card
// (position from 1) with twelve keys. Reading ignores what it does not know; writing replaces
// the keys it writes and keeps everything else in the file (the sections of an earlier, longer
// card set included), and replaces the file in one go so that a failed save loses nothing.
#include <QString>

class CardSet;

// Replaces the wall by the file's cards. A missing file changes nothing and shows nothing; a
// file that exists but cannot be read (no rights, a folder, not a regular file, too large, an
// I/O error) changes nothing and throws EJinglerack "Impossible de lire <path>".
// Ends with no current card, the file open and not modified, the title and commands refreshed.
void Cards_LoadFromFile(CardSet& set, const QString& path);

// Writes the wall into the file. On failure throws EJinglerack "Impossible d'écrire dans <path>"
// and leaves the old file, Cards.FileName, Cards.Modified and the title as they were.
void Cards_SaveToFile(CardSet& set, const QString& path);

// The section of the card at position p + 1 counted from 1: "Card_001", …, "Card_1000".
QString CardSectionName(int number);

// More cards than this in "Count" are not read: a damaged count must not freeze the program
// at start-up building millions of empty cards.
constexpr int kMaxCardsInFile = 100000;
