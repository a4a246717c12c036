#pragma once
// Moving the whole card set between a card file and the card wall.
//
// File layout: section "CardsCount" with "Count", then one section "Card_%.3d" per card
// (position from 1) with twelve keys. Reading ignores what it does not know; writing replaces
// the keys it writes and keeps everything else in the file (the sections of an earlier, longer
// card set included), and replaces the file in one go so that a failed save loses nothing.
#include "ini/TextEncoding.h"

#include <QString>
#include <functional>
#include <optional>

class CardSet;

// Replaces the wall by the file's cards. A missing file changes nothing and shows nothing; a
// file that exists but cannot be read (no rights, a folder, not a regular file, too large, an
// I/O error) changes nothing and throws EJinglerack "Impossible de lire <path>".
// Ends with no current card, the file open and not modified, the title and commands refreshed.
void Cards_LoadFromFile(CardSet& set, const QString& path);

// A save's question when the card file's encoding (Windows-1252) cannot hold some of the
// cards' characters (given each once): how to write them, or nothing to save nothing.
using EncodingChoice
    = std::function<std::optional<ini::Unencodable>(const QStringList& characters)>;

// Writes the wall into the file, in the encoding the file was read in. On failure throws
// EJinglerack "Impossible d'écrire dans <path>" and leaves the old file, Cards.FileName,
// Cards.Modified and the title as they were. When the file's encoding cannot hold every
// character, `choose` decides; when it answers nothing, nothing is written and EAbort is thrown.
// Without `choose` (a save nobody watches: a session's, a recovery file) the file becomes UTF-8,
// so that no character is lost.
void Cards_SaveToFile(CardSet& set, const QString& path, const EncodingChoice& choose = {});

// The section of the card at position p + 1 counted from 1: "Card_001", …, "Card_1000".
QString CardSectionName(int number);

// More cards than this in "Count" are not read: a damaged count must not freeze the program
// at start-up building millions of empty cards.
constexpr int kMaxCardsInFile = 100000;
